#pragma once

#include <QByteArray>
#include <QString>

class CookieJar;

// What a caller wants fetched, and as whom.
struct FetchRequest
{
    QString url;
    // The site's own cookies, taken along and updated by the fetch; a site
    // whose jar is null starts every fetch with none, as a fresh browser does.
    CookieJar* cookies = nullptr;
    // Sent instead of the program's own when not empty (a check of what
    // search-engine spiders are shown sends theirs).
    QByteArray userAgent;
    QByteArray referer;
    // A certificate authority file (PEM) trusted besides the system store;
    // empty: the fetcher's own setting.
    QString caFile;
    // The whole fetch's time-out in milliseconds; 0: the fetcher's own.
    int timeoutMs = 0;
};
