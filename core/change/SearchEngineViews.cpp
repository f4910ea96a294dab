#include "change/SearchEngineViews.h"

#include "change/IgnoredLines.h"
#include "change/PageLines.h"
#include "change/SuspiciousChangeFinder.h"

QByteArray SearchEngineViews::spiderUserAgent()
{
    return QByteArrayLiteral(
        "Mozilla/5.0 (compatible; Baiduspider/2.0; +http://www.baidu.com/search/spider.html)");
}

QByteArray SearchEngineViews::searchReferer(const QUrl& siteAddress)
{
    return QByteArrayLiteral("https://www.baidu.com/s?ie=utf-8&wd=") +
           QUrl::toPercentEncoding(siteAddress.host());
}

QString SearchEngineViews::viewName(View view)
{
    return view == View::Spider ? QStringLiteral("百度蜘蛛看到的页面")
                                : QStringLiteral("从百度搜索进入的访客看到的页面");
}

bool SearchEngineViews::sameAfterRules(const Page& a, const Page& b, const QList<IgnoreRule>& rules)
{
    if (a.sameBytes(b))
        return true;
    return IgnoredLines::apply(PageLines::of(a), rules).compared() ==
           IgnoredLines::apply(PageLines::of(b), rules).compared();
}

SearchEngineViews::Result SearchEngineViews::check(const Page& visitorPage, const QString& url,
                                                   const TamperSettings& settings,
                                                   const Fetch& fetch)
{
    Result result;
    const QUrl address = QUrl::fromUserInput(url);
    result.spider = fetch(url, spiderUserAgent(), QByteArray());
    result.searchVisitor = fetch(url, QByteArray(), searchReferer(address));
    const auto compare = [&](const std::optional<Page>& view, View which) {
        if (!view || sameAfterRules(visitorPage, *view, settings.ignoreRules))
            return false;
        SuspiciousChange change;
        change.kind = SuspiciousChange::Kind::SearchEngineView;
        change.detail = viewName(which);
        change.line = 1;
        result.findings.append(change);
        const QList<SuspiciousChange> planted =
            SuspiciousChangeFinder::find(PageLines::of(visitorPage), PageLines::of(*view), address);
        result.findings.append(planted);
        return true;
    };
    result.spiderDiffers = compare(result.spider, View::Spider);
    result.searchVisitorDiffers = compare(result.searchVisitor, View::SearchVisitor);
    return result;
}
