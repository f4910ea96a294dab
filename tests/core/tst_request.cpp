/*
 * Checks what PageFetcher puts on the wire, by letting local servers judge it: method, headers and
 * body, and how these change across redirects and refreshes. Routes built by wanting() hold the
 * expectations, asking() builds the requests, and route() registers each one under a new path, so
 * that hits and recorded requests belong to one row. Secret headers get tests of their own with a
 * second server, which must never see them. Targets have to be registered before the route that
 * leads to them, since only then is their path known.
 */
#include "fetch/PageFetcher.h"
#include "support/HttpFixture.h"

#include <QtTest>

#include <memory>

// These two travel through the test data columns whole, so a row states the request next to what
// the server must receive.
Q_DECLARE_METATYPE(HttpRoute)
Q_DECLARE_METATYPE(FetchRequest)

namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

// Describes the one request a route accepts. Without `body` any body will do, while an empty
// QByteArray demands an empty one. `refused` lists headers that must not arrive at all.
HttpRoute wanting(const QByteArray& method, const Headers& headers = {},
                  std::optional<QByteArray> body = std::nullopt,
                  const QList<QByteArray>& refused = {})
{
    HttpRoute route;
    route.body = "<html>答复</html>";
    route.wantMethod = method;
    route.wantHeaders = headers;
    route.wantBody = std::move(body);
    route.refusedHeaders = refused;
    return route;
}

// Leaves the address out; fetch() fills it in, as the path is known only after the route has been
// registered.
FetchRequest asking(HttpMethod method, const QByteArray& body = {},
                    const QByteArray& contentType = {}, const QList<HttpHeader>& headers = {})
{
    FetchRequest request;
    request.method = method;
    request.body = body;
    request.contentType = contentType;
    request.headers = headers;
    return request;
}

// The body "moved" lets a test recognise the redirect's own answer when it is not followed.
HttpRoute redirectTo(const QByteArray& location, int status = 302)
{
    HttpRoute route;
    route.status = status;
    route.location = location;
    route.body = "moved";
    return route;
}

} // namespace

class Test_request : public QObject
{
    Q_OBJECT

    std::unique_ptr<HttpFixture> m_http;
    // Another server: another port is another origin.
    std::unique_ptr<HttpFixture> m_other;
    // Counts over all tests, giving "/q1", "/q2" and so on, so that no row meets hits or requests
    // left by another.
    int m_serial = 0;

    // Registers the route and returns its path only; the caller adds the server with url().
    // Without a server it goes to m_http.
    QString route(const HttpRoute& r, HttpFixture* server = nullptr)
    {
        const QString path = QStringLiteral("/q%1").arg(++m_serial);
        (server ? server : m_http.get())->setRoute(path, r);
        return path;
    }

    // Takes the request by value, so the address is set on a copy and the caller's request can be
    // used again.
    FetchResult fetch(FetchRequest request, const QString& url)
    {
        PageFetcher inet;
        inet.setRequestTimeoutMs(10000);
        request.url = url;
        return inet.fetchPage(request);
    }

private slots:
    void initTestCase()
    {
        m_http = std::make_unique<HttpFixture>();
        m_other = std::make_unique<HttpFixture>();
    }

    // The server checks what it got: a request that differs is answered 400
    // with what was wrong.
    void sendsWhatTheSiteNeeds_data()
    {
        QTest::addColumn<FetchRequest>("request");
        QTest::addColumn<HttpRoute>("route");
        QTest::addColumn<QByteArray>("body"); // of the answer

        // Has to be the same text as the body set in wanting().
        const QByteArray page = "<html>答复</html>";
        QTest::newRow("GET by default, without a body's type")
            << FetchRequest() << wanting("GET", {}, QByteArray(), {"Content-Type"}) << page;
        // The route has a body like the others, but an answer to HEAD comes without it, so the
        // expected bytes are empty.
        QTest::newRow("HEAD: the status without a body")
            << asking(HttpMethod::Head) << wanting("HEAD") << QByteArray();
        // Already encoded, with percent-encoded UTF-8 and an escaped "&" in the password. It must
        // arrive byte for byte: encoding it again would turn "%26" into "%2526".
        const QByteArray form = "user=%E5%BC%A0%E4%B8%89&pass=x%26y";
        QTest::newRow("POST form")
            << asking(HttpMethod::Post, form, "application/x-www-form-urlencoded")
            << wanting("POST", {{"Content-Type", "application/x-www-form-urlencoded"}}, form)
            << page;
        // Above 1 KiB curl would wait for "100 Continue" first.
        const QByteArray json = "{\"q\":\"" + QByteArray(4000, 'z') + "\"}";
        // The body is 4008 bytes: 4000 letters, six bytes before and two after them. That is well
        // over the limit, so a refused "Expect" shows that the wait was turned off.
        QTest::newRow("POST JSON of 4 KiB, sent at once")
            << asking(HttpMethod::Post, json, "application/json; charset=utf-8")
            << wanting("POST", {{"Content-Type", "application/json; charset=utf-8"}}, json,
                       {"Expect"})
            << page;
        // The length must be stated even though it is 0, so that the server does not have to guess
        // whether a body follows.
        QTest::newRow("POST without a body")
            << asking(HttpMethod::Post, {}, "text/plain")
            << wanting("POST", {{"Content-Length", "0"}}, QByteArray()) << page;
        // The header given by hand wins over contentType; "text/plain" must not be what the server
        // sees.
        QTest::newRow("POST whose header names the type")
            << asking(HttpMethod::Post, "a=1", "text/plain",
                      {{"Content-Type", "application/x-www-form-urlencoded", false}})
            << wanting("POST", {{"Content-Type", "application/x-www-form-urlencoded"}}, "a=1")
            << page;
        // The third value of a header marks it as secret. On the site's own server this makes no
        // difference: all four must arrive, the one with an empty value too.
        QTest::newRow("extra headers, secret or not, to the site's own server")
            << asking(HttpMethod::Get, {}, {},
                      {{"Accept-Language", "zh-CN", false},
                       {"Authorization", "Bearer t0ken", true},
                       {"X-Api-Key", "k-123", true},
                       {"X-Empty", "", false}})
            << wanting("GET", {{"Accept-Language", "zh-CN"},
                               {"Authorization", "Bearer t0ken"},
                               {"X-Api-Key", "k-123"},
                               {"X-Empty", ""}})
            << page;
        // Both headers are dropped whole, the one with a line break in its value and the one with
        // a space in its name. The request itself still goes out and gets its page.
        QTest::newRow("a value that would start another header is not sent")
            << asking(HttpMethod::Get, {}, {},
                      {{"X-Note", "a\r\nX-Evil: 1", false}, {"Bad Name", "v", false}})
            << wanting("GET", {}, std::nullopt, {"X-Evil", "X-Note", "Bad Name"}) << page;
    }
    void sendsWhatTheSiteNeeds()
    {
        QFETCH(FetchRequest, request);
        QFETCH(HttpRoute, route);
        QFETCH(QByteArray, body);
        // `this->` is needed because QFETCH has made a local variable called route, which hides
        // the method.
        const QString path = this->route(route);
        const FetchResult result = fetch(request, m_http->url(path));
        // On a mismatch the answer's body says what was wrong, so it is printed together with the
        // request the server got.
        QVERIFY2(result.ok, qPrintable(result.error + QString::fromUtf8(m_http->lastBody(path)) +
                                       QString::fromUtf8(m_http->lastRequest(path))));
        QCOMPARE(result.httpStatus, 200L);
        QCOMPARE(result.page.bytes(), body);
    }

    void redirects_data()
    {
        QTest::addColumn<FetchRequest>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<HttpRoute>("target");
        QTest::addColumn<bool>("followed");

        FetchRequest notFollowing;
        notFollowing.followRedirects = false;
        const QByteArray body = "a=1";
        const FetchRequest post = asking(HttpMethod::Post, body, "text/plain");
        // The secret header alone makes the fetcher take the other way of following, described
        // below; the rest of the request is the same as `post`.
        FetchRequest postWithSecret = post;
        postWithSecret.headers = {{"X-Api-Key", "k", true}};
        FetchRequest postNotFollowing = post;
        postNotFollowing.followRedirects = false;

        // `target` carries the expectation for the second request: a wrong method there is
        // answered with an error, and result.ok fails.
        QTest::newRow("followed by default") << FetchRequest() << 302 << wanting("GET") << true;
        QTest::newRow("not followed: the 302 is the answer")
            << notFollowing << 302 << wanting("GET") << false;
        QTest::newRow("POST not followed") << postNotFollowing << 301 << wanting("GET") << false;
        QTest::newRow("POST, 302: GET at the target") << post << 302 << wanting("GET") << true;
        QTest::newRow("POST, 303: GET at the target") << post << 303 << wanting("GET") << true;
        // 307 and 308 keep method and body, so the target demands "a=1" a second time, unlike 302
        // and 303, where a GET without it follows.
        QTest::newRow("POST, 307: the same POST again")
            << post << 307 << wanting("POST", {}, body) << true;
        // A request with a secret header follows its redirects itself: the
        // same rules for the method.
        QTest::newRow("secret, POST, 303: GET at the target")
            << postWithSecret << 303 << wanting("GET", {{"X-Api-Key", "k"}}) << true;
        QTest::newRow("secret, POST, 308: the same POST again")
            << postWithSecret << 308 << wanting("POST", {{"X-Api-Key", "k"}}, body) << true;
    }
    void redirects()
    {
        QFETCH(FetchRequest, request);
        QFETCH(int, status);
        QFETCH(HttpRoute, target);
        QFETCH(bool, followed);
        const QString to = route(target);
        // The location is a bare path, so the redirect stays on the same server and a secret
        // header may go along.
        const QString from = route(redirectTo(to.toLatin1(), status));
        const FetchResult result = fetch(request, m_http->url(from));
        QVERIFY2(result.ok, qPrintable(result.error));
        if (followed) {
            QCOMPARE(result.httpStatus, 200L);
            QCOMPARE(QUrl(result.effectiveUrl).path(), to);
        } else {
            // Judged by its status as any answer below 400 is.
            QCOMPARE(result.httpStatus, long(status));
            QCOMPARE(result.page.bytes(), QByteArray("moved"));
            // Zero hits prove that the target was left alone, not fetched and then thrown away.
            QCOMPARE(m_http->hits(to), 0);
        }
    }

    // A refresh in the page counts as a redirect for followRedirects. The same page is fetched
    // twice, first with the setting off and then on, and the hits on the target go from 0 to 1.
    void refreshIsNotFollowedWithoutRedirects()
    {
        HttpRoute refresh;
        const QString to = route(wanting("GET"));
        refresh.body = "<meta http-equiv=\"refresh\" content=\"0; url=" + to.toLatin1() + "\">";
        const QString from = route(refresh);
        FetchRequest request;
        request.followRedirects = false;
        const FetchResult result = fetch(request, m_http->url(from));
        QVERIFY(result.ok);
        QCOMPARE(m_http->hits(to), 0);
        request.followRedirects = true;
        QVERIFY(fetch(request, m_http->url(from)).ok);
        QCOMPARE(m_http->hits(to), 1);
    }

    // A secret header goes to the server of the site's own address, never to
    // another one a redirect or a refresh leads to; the others go along.
    void secretsStayWithTheirServer_data()
    {
        QTest::addColumn<QString>("how"); // "302", "307" or "refresh"
        QTest::newRow("302") << "302";
        QTest::newRow("307") << "307";
        QTest::newRow("refresh") << "refresh";
    }
    void secretsStayWithTheirServer()
    {
        QFETCH(QString, how);
        const QList<HttpHeader> headers = {{"X-Api-Key", "k-123", true},
                                           {"Authorization", "Bearer t0ken", true},
                                           {"Cookie", "sid=abc", true},
                                           {"Accept-Language", "zh-CN", false}};
        // The other server accepts the request only if the plain header came along and none of the
        // three secret ones did.
        const QString there = route(wanting("GET", {{"Accept-Language", "zh-CN"}}, std::nullopt,
                                            {"X-Api-Key", "Authorization", "Cookie"}),
                                    m_other.get());
        // A full address this time, as the target is on another port.
        const QByteArray away = m_other->url(there).toLatin1();
        HttpRoute first;
        // For the two redirect rows the name is the status itself: "302" becomes 302 through
        // toInt().
        if (how == QLatin1StringView("refresh"))
            first.body = "<meta http-equiv=\"refresh\" content=\"0; url=" + away + "\">";
        else
            first = redirectTo(away, how.toInt());
        // Set after the branch, because redirectTo() replaces the whole route. The check makes
        // sure the secrets were sent to the first server; a fetcher that never sent them would
        // otherwise pass.
        first.wantHeaders = {{"X-Api-Key", "k-123"}, {"Authorization", "Bearer t0ken"}};
        const QString from = route(first);
        const FetchResult result =
            fetch(asking(HttpMethod::Get, {}, {}, headers), m_http->url(from));
        QVERIFY2(result.ok, qPrintable(result.error + QString::fromUtf8(m_other->lastBody(there)) +
                                       QString::fromUtf8(m_http->lastBody(from))));
        QCOMPARE(result.httpStatus, 200L);
        QCOMPARE(m_other->hits(there), 1);
    }

    void secretsGoAlongOnTheSameServer()
    {
        // The counterpart of the test above: here the target demands the secret, so dropping it at
        // each redirect would fail.
        const QString to = route(wanting("GET", {{"X-Api-Key", "k-123"}}));
        const QString from = route(redirectTo(to.toLatin1()));
        const FetchResult result = fetch(
            asking(HttpMethod::Get, {}, {}, {{"X-Api-Key", "k-123", true}}), m_http->url(from));
        QVERIFY2(result.ok, qPrintable(result.error + QString::fromUtf8(m_http->lastBody(to))));
        QCOMPARE(m_http->hits(to), 1);
    }

    // Followed this side, the redirects keep the cookies they set and stop
    // after ten, as curl's do.
    void redirectsFollowedHereKeepCookiesAndEnd()
    {
        // Demanding the header on this path as well shows that it is sent again on the second
        // request, not only on the first.
        HttpRoute cookie = wanting("GET", {{"X-Api-Key", "k"}});
        cookie.cookie = "sid=42";
        const QString path = route(cookie);
        const FetchRequest secret = asking(HttpMethod::Get, {}, {}, {{"X-Api-Key", "k", true}});
        const FetchResult result = fetch(secret, m_http->url(path));
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.page.bytes(), QByteArray("<html>答复</html>"));
        // A single fetch asks for the path twice and gets the page at the end; a cookie lost on
        // the way would keep it from settling there.
        QCOMPARE(m_http->hits(path), 2);

        // A fixed path, because the redirect has to name its own address before it is registered,
        // which route() does not allow.
        const QString loop = QStringLiteral("/loop");
        m_http->setRoute(loop, redirectTo(loop.toLatin1()));
        const FetchResult endless = fetch(secret, m_http->url(loop));
        QVERIFY(!endless.ok);
        QCOMPARE(endless.failure, FetchFailure::TooManyRedirects);
        // The first request is not a redirect, so it comes on top: with a limit of ten the server
        // sees eleven requests, and the redirect in the last answer is no longer followed.
        QCOMPARE(m_http->hits(loop), int(PageFetcher::kMaxRedirects) + 1);
    }
};

QTEST_GUILESS_MAIN(Test_request)
#include "tst_request.moc"
