#pragma once

#include "change/SuspiciousChange.h"
#include "change/TamperSettings.h"
#include "fetch/Page.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// What search engines are shown: the page fetched as Baidu's spider (its
// User-Agent) and as a visitor who comes from a Baidu result page (its
// Referer), each compared after the site's ignore rules with the page a
// visitor who types the address is shown. A hacked site that shows its
// gambling pages only to spiders and to visitors from a search engine
// differs here while looking clean to its owner.
class SearchEngineViews
{
public:
    enum class View
    {
        Spider,
        SearchVisitor,
    };

    // Fetches `url` with these request headers; empty headers are the
    // fetcher's own. No page when the fetch failed.
    using Fetch = std::function<std::optional<Page>(const QString& url, const QByteArray& userAgent,
                                                    const QByteArray& referer)>;

    // The views fetched and how each compares with the visitor's page.
    struct Comparison
    {
        std::optional<Page> spider;
        std::optional<Page> searchVisitor;
        bool spiderDiffers = false;
        bool searchVisitorDiffers = false;
        // "搜索引擎看到的页面不同", with what came in for the search engines.
        QList<SuspiciousChange> findings;

        bool differs() const { return spiderDiffers || searchVisitorDiffers; }
    };

    static QByteArray spiderUserAgent();
    // The address of a Baidu result page for a search of the site's host.
    static QByteArray searchReferer(const QUrl& siteAddress);
    static QString viewName(View view);

    // Fetches both views and compares them with `visitorPage`; a view whose
    // fetch fails counts as not differing (the site's own check reports a
    // site that does not answer).
    static Comparison check(const Page& visitorPage, const QString& url,
                            const TamperSettings& settings, const Fetch& fetch);
    // The comparison of views fetched already. It reads pages as HTML only
    // when a view differs in its bytes, which takes tens of milliseconds a
    // megabyte; it touches nothing shared.
    static Comparison compare(const Page& visitorPage, const std::optional<Page>& spider,
                              const std::optional<Page>& searchVisitor, const QUrl& siteAddress,
                              const TamperSettings& settings);
    // The comparison when no view differs in its bytes from `visitorPage`
    // (or none came): then no page needs reading.
    static std::optional<Comparison>
    compareWithoutReading(const Page& visitorPage, const std::optional<Page>& spider,
                          const std::optional<Page>& searchVisitor);
};
