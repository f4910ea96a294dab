#pragma once

#include "fetch/ProxyChoice.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class CookieJar;

// How a request asks: GET, HEAD (the status and headers only) or POST with a body.
enum class HttpMethod
{
    Get,
    Head,
    Post,
};

// A header the site wants with every request. A secret one (a token, a
// session cookie) goes only to the server of the site's own address, never
// to another one a redirect leads to.
struct HttpHeader
{
    QByteArray name;
    QByteArray value;
    bool secret = false;

    friend bool operator==(const HttpHeader&, const HttpHeader&) = default;
};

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

    HttpMethod method = HttpMethod::Get;
    // A POST's body and its Content-Type.
    QByteArray body;
    QByteArray contentType;
    QList<HttpHeader> headers;
    // Off: the first answer is the page, a redirect's status and all (and a
    // refresh meta element is not followed either).
    bool followRedirects = true;
    // The fetcher's own proxy when not given.
    std::optional<ProxyChoice> proxy;
};
