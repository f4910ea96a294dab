/*
 * Finds out whether a site serves search engines another page than its visitors. check fetches the
 * two views and hands them to compare, which first asks compareWithoutReading whether the bytes
 * already settle it. Only if they do not are pages parsed, filtered by the ignore rules and
 * searched for suspicious changes, with the visitor's page as the baseline.
 */
#include "change/SearchEngineViews.h"

#include "change/PageReading.h"
#include "change/SuspiciousChangeFinder.h"

QByteArray SearchEngineViews::spiderUserAgent()
{
    return QByteArrayLiteral(
        "Mozilla/5.0 (compatible; Baiduspider/2.0; +http://www.baidu.com/search/spider.html)");
}

QByteArray SearchEngineViews::searchReferer(const QUrl& siteAddress)
{
    // The encoding works on UTF-8 bytes, which agrees with the "ie=utf-8" in the query, so a host
    // with non-ASCII letters is still read correctly.
    return QByteArrayLiteral("https://www.baidu.com/s?ie=utf-8&wd=") +
           QUrl::toPercentEncoding(siteAddress.host());
}

QString SearchEngineViews::viewName(View view)
{
    return view == View::Spider ? QStringLiteral("百度蜘蛛看到的页面")
                                : QStringLiteral("从百度搜索进入的访客看到的页面");
}

SearchEngineViews::Comparison SearchEngineViews::check(const Page& visitorPage, const QString& url,
                                                       const TamperSettings& settings,
                                                       const Fetch& fetch)
{
    const QUrl address = QUrl::fromUserInput(url);
    // Each fetch changes one header and leaves the other empty, so a difference can be traced to
    // either the User-Agent or the Referer.
    const std::optional<Page> spider = fetch(url, spiderUserAgent(), QByteArray());
    const std::optional<Page> searchVisitor = fetch(url, QByteArray(), searchReferer(address));
    return compare(visitorPage, spider, searchVisitor, address, settings);
}

std::optional<SearchEngineViews::Comparison>
SearchEngineViews::compareWithoutReading(const Page& visitorPage, const std::optional<Page>& spider,
                                         const std::optional<Page>& searchVisitor)
{
    const auto same = [&visitorPage](const std::optional<Page>& view) {
        return !view || visitorPage.sameBytes(*view);
    };
    // An empty result means "not settled by bytes", not "different": the ignore rules may still
    // make the pages equal.
    if (!same(spider) || !same(searchVisitor))
        return std::nullopt;
    Comparison result;
    result.spider = spider;
    result.searchVisitor = searchVisitor;
    return result;
}

SearchEngineViews::Comparison SearchEngineViews::compare(const Page& visitorPage,
                                                         const std::optional<Page>& spider,
                                                         const std::optional<Page>& searchVisitor,
                                                         const QUrl& siteAddress,
                                                         const TamperSettings& settings)
{
    if (std::optional<Comparison> known = compareWithoutReading(visitorPage, spider, searchVisitor))
        return std::move(*known);
    Comparison result;
    result.spider = spider;
    result.searchVisitor = searchVisitor;
    // The visitor's page is read once for both views, and only when a view
    // differs in its bytes.
    std::shared_ptr<const PageReading> visitor;
    // Returns whether the view differs and appends its findings on the way. A view that was not
    // fetched, or has the same bytes, costs no parsing.
    const auto compareView = [&](const std::optional<Page>& view, View which) {
        if (!view || visitorPage.sameBytes(*view))
            return false;
        if (!visitor)
            visitor = PageReading::read(visitorPage, siteAddress, settings.ignoreRules);
        const auto seen = PageReading::read(*view, siteAddress, settings.ignoreRules);
        // Bytes may differ only in parts the ignore rules take out, such as a counter; then the
        // view counts as the same and nothing is reported.
        if (seen->ignored().compared() == visitor->ignored().compared())
            return false;
        SuspiciousChange change;
        change.kind = SuspiciousChange::Kind::SearchEngineView;
        change.detail = viewName(which);
        change.line = 1;
        // The view takes the place of the changed page, so the line numbers of these findings
        // refer to the view, not to the visitor's page.
        result.findings.append(change);
        result.findings.append(SuspiciousChangeFinder::compare(
            visitor->suspects(), seen->suspects(), seen->lines(), siteAddress));
        return true;
    };
    // The order matters for the list: the spider's findings come before the search visitor's. A
    // plant shown to both is listed once for each.
    result.spiderDiffers = compareView(result.spider, View::Spider);
    result.searchVisitorDiffers = compareView(result.searchVisitor, View::SearchVisitor);
    return result;
}
