#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <memory>
#include <optional>

// How the fixture answers one path. Everything is per request, so a test
// can change a route between two fetches.
// One request the server took: the Host header it came with (the server a
// *.localhost name stands for), when it came and when its answer was all
// sent (-1: never), in ms since the epoch.
struct ServedRequest
{
    QByteArray host;
    QString path;
    qint64 arrivedMs = 0;
    qint64 endedMs = -1;
};

struct HttpRoute
{
    int status = 200;
    QByteArray body;
    // Extra response headers, e.g. {"Content-Type", "text/html; charset=gbk"}.
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;                // wait this long before answering at all
    bool hang = false;              // read the request, then never answer
    int trickleBytesPerSec = 0;     // send the body this slowly (0: at once)
    qint64 resetAfterBytes = -1;    // abort the connection after this many body bytes
    bool gzip = false;              // send the body gzip-compressed (Content-Encoding: gzip)
    bool truncatedGzip = false;     // gzip, but cut off before its end
    bool chunked = false;           // Transfer-Encoding: chunked
    bool invalidChunked = false;    // chunked with a malformed chunk size
    qint64 generatedBodyBytes = -1; // send this many filler bytes ('a'..'z') instead of body
    QByteArray location;            // Location header, for redirects
    QByteArray basicAuth;           // "user:password" a Basic challenge wants, when set
    QByteArray digestAuth;          // "user:password" a Digest (MD5) challenge wants, when set
    // A cookie ("name=value") the path wants: without it the answer sets it
    // and redirects to the very same address.
    QByteArray cookie;
    // Send only this many bytes of the body at first, and the rest after
    // `pieceDelayMs`, so that the client reads them in separate pieces.
    qint64 firstPieceBytes = -1;
    int pieceDelayMs = 100;
    // Tell visitors apart as a servlet container does: a request without the
    // JSESSIONID cookie gets a new session, set as a cookie; "{session}" in
    // the body (its links) is replaced by the request's session id, and
    // "{;jsessionid}" by ";jsessionid=<id>" for a request that came without
    // the cookie (the container cannot know yet that it keeps cookies) and
    // by nothing for one that brought it.
    bool sessionCookie = false;
    // Sent as it is instead of an HTTP response (a server that speaks
    // another protocol, endless headers).
    QByteArray raw;
    // What the request must be, as a site behind a login or an API checks
    // it: a request that differs gets 400 with what was wrong as its body.
    QByteArray wantMethod;                            // e.g. "POST"; any when empty
    std::optional<QByteArray> wantBody;               // the whole body, byte for byte
    QList<QPair<QByteArray, QByteArray>> wantHeaders; // each present with exactly this value
    QList<QByteArray> refusedHeaders;                 // each must be absent
};

// A real HTTP (or HTTPS) server on 127.0.0.1 for the tests, on a port of its
// own, serving from a thread of its own so that it answers while the test's
// thread waits in a nested event loop. Unknown paths get 404.
class HttpFixture
{
public:
    enum class Tls
    {
        None,
        SelfSigned,
        Expired
    };

    explicit HttpFixture(Tls tls = Tls::None);
    // An HTTPS server with a certificate chain (PEM, the server's own
    // certificate first) and key of the test's own.
    HttpFixture(const QString& chainPath, const QString& keyPath);
    ~HttpFixture();

    quint16 port() const;
    // "http://127.0.0.1:PORT/path" (https for a TLS fixture); path starts with '/'.
    QString url(const QString& path) const;
    void setRoute(const QString& path, const HttpRoute& route);
    // How many requests reached `path` so far.
    int hits(const QString& path) const;
    // The request line and headers of the latest request whose target's
    // path (before any '?') is `path`, as received, each line ending in CRLF;
    // empty when none came.
    QByteArray lastRequest(const QString& path) const;
    // The body of the latest request to `path`.
    QByteArray lastBody(const QString& path) const;
    // The request lines and headers of every request to `path`, in order.
    QList<QByteArray> requests(const QString& path) const;
    // Every request taken so far, in the order they came.
    QList<ServedRequest> served() const;
    // A gzip member holding `data`.
    static QByteArray gzip(const QByteArray& data);
    // The PEM file of the fixture's certificate (TLS fixtures only).
    QString certificatePath() const;
    // The PEM file of the authority that signed the fixture's certificate: the
    // self-signed certificate, which also signed the expired one. Trusting it
    // leaves the expiry as the only fault of the expired fixture.
    QString issuerPath() const;

private:
    void start();

    struct Private;
    std::unique_ptr<Private> d;
};
