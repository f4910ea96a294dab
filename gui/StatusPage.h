#pragma once

#include "history/SiteOverview.h"

#include <QString>

// The overview as one HTML file that stands alone: Chinese, UTF-8, its style
// inside, no script, no picture, nothing fetched from elsewhere, laid out for
// a phone's width as for a desktop's; every text from a site escaped. It
// never holds a keyword, an ignore rule or a secret: the sites' addresses are
// shown without user, password or query, and the outages' reasons (which may
// name a keyword) only where asked for (the overview window).
class StatusPage
{
public:
    struct Options
    {
        bool groups = true;   // the groups' table and each site's group
        bool reasons = false; // the first failure's words beside each outage
    };

    static QString html(const SiteOverview& overview, const Options& options);
    // "1 天 3 小时", "25 分钟": how long since `from`.
    static QString lasting(const QDateTime& from, const QDateTime& to);
};
