#include "fetch/CookieJar.h"
#include "fetch/FetchSettings.h"
#include "fetch/PageFetcher.h"
#include "support/HttpFixture.h"
#include "support/TestAuthority.h"
#include "support/WireBytes.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

Q_DECLARE_METATYPE(HttpRoute)
Q_DECLARE_METATYPE(FetchFailure)
Q_DECLARE_METATYPE(CertificateFault)

namespace {

struct Outcome
{
    QString text;
    FetchResult result;
    // The failure, when the fetch failed.
    std::optional<FetchResult> error;
};

Outcome fetch(const QString& url, int timeoutMs = 10000, const QString& caFile = {})
{
    PageFetcher inet;
    inet.setRequestTimeoutMs(timeoutMs);
    if (!caFile.isEmpty())
        inet.setCaFile(caFile);
    Outcome outcome;
    outcome.result = inet.fetchPage(url);
    outcome.text = outcome.result.page.text();
    if (!outcome.result.ok)
        outcome.error = outcome.result;
    return outcome;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// What a browser gets from a server, the fetcher gets too: odd addresses,
// pages behind a password, cookies, compressed bodies; and when it fails, it
// says why in Chinese and tells the kind of failure.
class TestPageFetcherAccess : public QObject
{
    Q_OBJECT

    std::unique_ptr<HttpFixture> m_http;

    QString routed(const QString& path, const HttpRoute& route)
    {
        m_http->setRoute(path, route);
        return m_http->url(path);
    }

private slots:
    void init() { m_http = std::make_unique<HttpFixture>(); }
    void cleanup() { m_http.reset(); }

    void addressPercentEncoded()
    {
        HttpRoute route;
        route.body = "found";
        m_http->setRoute(QStringLiteral("/a%20b/%E6%96%B0"), route);
        const QString typed = QStringLiteral(u" \t") + m_http->url(QStringLiteral(u"/a b/新")) +
                              QStringLiteral(u"?q=中文 x&y='1' \r\n");
        const Outcome outcome = fetch(typed);
        QVERIFY2(!outcome.error, outcome.error ? qPrintable(outcome.error->error) : "");
        QCOMPARE(outcome.text, QStringLiteral("found"));
        const QByteArray request = m_http->lastRequest(QStringLiteral("/a%20b/%E6%96%B0"));
        QVERIFY2(request.startsWith("GET /a%20b/%E6%96%B0?q=%E4%B8%AD%E6%96%87%20x&y=%271%27 "
                                    "HTTP/1.1\r\n"),
                 request.constData());
    }

    void credentials_data()
    {
        QTest::addColumn<QByteArray>("basic");
        QTest::addColumn<QByteArray>("digest");
        QTest::addColumn<QString>("userInfo");
        QTest::addColumn<bool>("ok");

        QTest::newRow("basic") << QByteArray("me:s3cret") << QByteArray() << "me:s3cret@" << true;
        QTest::newRow("digest") << QByteArray() << QByteArray("me:s3cret") << "me:s3cret@" << true;
        QTest::newRow("digest, password with a space and @")
            << QByteArray() << QByteArray("me:a b@c") << "me:a b@c@" << true;
        QTest::newRow("basic, wrong password")
            << QByteArray("me:s3cret") << QByteArray() << "me:guess@" << false;
        QTest::newRow("digest, wrong password")
            << QByteArray() << QByteArray("me:s3cret") << "me:guess@" << false;
        QTest::newRow("digest, no credentials")
            << QByteArray() << QByteArray("me:s3cret") << "" << false;
    }
    void credentials()
    {
        QFETCH(QByteArray, basic);
        QFETCH(QByteArray, digest);
        QFETCH(QString, userInfo);
        QFETCH(bool, ok);
        HttpRoute route;
        route.body = "members only";
        route.basicAuth = basic;
        route.digestAuth = digest;
        QString url = routed(QStringLiteral("/secret"), route);
        url.replace(QStringLiteral("http://"), QStringLiteral("http://") + userInfo);
        const Outcome outcome = fetch(url);
        QCOMPARE(!outcome.error, ok);
        if (ok) {
            QCOMPARE(outcome.text, QStringLiteral("members only"));
        } else {
            QCOMPARE(outcome.error->failure, FetchFailure::HttpStatus);
            QCOMPARE(outcome.result.httpStatus, 401L);
            QCOMPARE(outcome.error->error, QStringLiteral(u"服务器返回错误（HTTP 401）"));
        }
    }

    // A redirect to another host (here another name and port) must not
    // take the password along; one to the same server does.
    void credentialsStayWithTheirHost()
    {
        HttpFixture other;
        HttpRoute target;
        target.body = "elsewhere";
        other.setRoute(QStringLiteral("/next"), target);
        HttpRoute away;
        away.status = 302;
        away.basicAuth = "me:s3cret";
        away.location = QStringLiteral("http://localhost:%1/next").arg(other.port()).toLatin1();
        QString url = routed(QStringLiteral("/away"), away);
        url.replace(QStringLiteral("http://"), QStringLiteral("http://me:s3cret@"));
        const Outcome outcome = fetch(url);
        QVERIFY2(!outcome.error, outcome.error ? qPrintable(outcome.error->error) : "");
        QCOMPARE(outcome.text, QStringLiteral("elsewhere"));
        QVERIFY(m_http->lastRequest(QStringLiteral("/away")).contains("Authorization: Basic"));
        const QByteArray request = other.lastRequest(QStringLiteral("/next"));
        QVERIFY(!request.isEmpty());
        QVERIFY2(!request.toLower().contains("authorization"), request.constData());

        HttpRoute inside;
        inside.status = 302;
        inside.basicAuth = "me:s3cret";
        inside.location = "/secret";
        HttpRoute secret;
        secret.body = "same host";
        secret.basicAuth = "me:s3cret";
        m_http->setRoute(QStringLiteral("/secret"), secret);
        url = routed(QStringLiteral("/inside"), inside);
        url.replace(QStringLiteral("http://"), QStringLiteral("http://me:s3cret@"));
        QCOMPARE(fetch(url).text, QStringLiteral("same host"));
    }

    void cookieAndRedirectToItself()
    {
        HttpRoute route;
        route.body = "welcome back";
        route.cookie = "visited=yes";
        const QString url = routed(QStringLiteral("/gate"), route);
        const Outcome first = fetch(url);
        QVERIFY2(!first.error, first.error ? qPrintable(first.error->error) : "");
        QCOMPARE(first.text, QStringLiteral("welcome back"));
        QCOMPARE(m_http->hits(QStringLiteral("/gate")), 2);
        // The next fetch starts without the cookie, as a fresh browser would.
        PageFetcher inet;
        inet.setRequestTimeoutMs(10000);
        QCOMPARE(inet.fetchPage(url).page.text(), QStringLiteral("welcome back"));
        QCOMPARE(inet.fetchPage(url).page.text(), QStringLiteral("welcome back"));
        QCOMPARE(m_http->hits(QStringLiteral("/gate")), 6);
    }

    void compressed_data()
    {
        QTest::addColumn<QByteArray>("coding");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("firstPiece");
        QTest::addColumn<QString>("text");

        const QByteArray twoMembers =
            HttpFixture::gzip("first member, ") + HttpFixture::gzip(QByteArray("second member"));
        QTest::newRow("gzip: two members") << QByteArray("gzip") << twoMembers << qint64(-1)
                                           << QStringLiteral("first member, second member");
        const qint64 firstSize = HttpFixture::gzip("first member, ").size();
        QTest::newRow("gzip: second member's magic split")
            << QByteArray("gzip") << twoMembers << qint64(firstSize + 1)
            << QStringLiteral("first member, second member");
        QTest::newRow("gzip: three members, one empty")
            << QByteArray("gzip")
            << (HttpFixture::gzip("a") + HttpFixture::gzip(QByteArray()) + HttpFixture::gzip("b"))
            << qint64(-1) << QStringLiteral("ab");
        QTest::newRow("gzip: zeros after the member ignored")
            << QByteArray("gzip") << (HttpFixture::gzip("page") + QByteArray(8, '\0')) << qint64(-1)
            << QStringLiteral("page");
        QTest::newRow("raw deflate, first byte alone")
            << QByteArray("deflate") << WireBytes::rawDeflate("no wrapper at all, split early")
            << qint64(1) << QStringLiteral("no wrapper at all, split early");
        QTest::newRow("zlib deflate, first byte alone")
            << QByteArray("deflate") << WireBytes::zlibStream("wrapped, split early") << qint64(1)
            << QStringLiteral("wrapped, split early");
        QTest::newRow("raw deflate, two bytes then the rest")
            << QByteArray("deflate") << WireBytes::rawDeflate("two and the rest") << qint64(2)
            << QStringLiteral("two and the rest");
        const QByteArray brotliPage = QByteArray("brotli, as browsers ask for it. ").repeated(50);
        QTest::newRow("brotli") << QByteArray("br") << WireBytes::brotli(brotliPage) << qint64(-1)
                                << QString::fromLatin1(brotliPage);
        QTest::newRow("brotli, first byte alone")
            << QByteArray("br") << WireBytes::brotli(brotliPage) << qint64(1)
            << QString::fromLatin1(brotliPage);
    }

    // Browsers ask for brotli, so some servers send it whether asked or not.
    void brotliOverHttps()
    {
        HttpFixture tls(HttpFixture::Tls::SelfSigned);
        HttpRoute route;
        route.body = WireBytes::brotli(QByteArray("secure and compressed"));
        route.headers = {{"Content-Encoding", "br"}};
        tls.setRoute(QStringLiteral("/br"), route);
        const Outcome outcome = fetch(tls.url(QStringLiteral("/br")), 10000, tls.issuerPath());
        QVERIFY2(!outcome.error, outcome.error ? qPrintable(outcome.error->error) : "");
        QCOMPARE(outcome.text, QStringLiteral("secure and compressed"));
        QVERIFY(tls.lastRequest(QStringLiteral("/br")).contains("br"));
    }

    void statusBoundary_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("ok");
        QTest::newRow("399") << 399 << true;
        QTest::newRow("400") << 400 << false;
    }
    void statusBoundary()
    {
        QFETCH(int, status);
        QFETCH(bool, ok);
        HttpRoute route;
        route.status = status;
        route.body = "status page";
        const Outcome outcome = fetch(routed(QStringLiteral("/status"), route));
        QCOMPARE(outcome.result.ok, ok);
        QCOMPARE(outcome.result.httpStatus, long(status));
        QCOMPARE(outcome.result.failure, ok ? FetchFailure::None : FetchFailure::HttpStatus);
        if (!ok)
            QCOMPARE(outcome.result.error, QStringLiteral(u"服务器返回错误（HTTP 400）"));
    }

    void unreadableReplies_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("reasonStart");
        QTest::newRow("not HTTP at all")
            << QByteArray("SSH-2.0-OpenSSH_9.2p1\r\n") << QStringLiteral(u"服务器的回应无法识别（");
        QByteArray endless = "HTTP/1.1 200 OK\r\n";
        for (int i = 0; endless.size() < 2 * 1024 * 1024; ++i)
            endless += "X-Filler-" + QByteArray::number(i) + ": " + QByteArray(100, 'h') + "\r\n";
        QTest::newRow("endless headers") << endless << QStringLiteral(u"响应头过大（");
    }
    void unreadableReplies()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, reasonStart);
        HttpRoute route;
        route.raw = raw;
        const Outcome outcome = fetch(routed(QStringLiteral("/raw"), route), 5000);
        QVERIFY(outcome.error);
        QVERIFY2(outcome.error->error.startsWith(reasonStart), qPrintable(outcome.error->error));
        QCOMPARE(outcome.error->failure, FetchFailure::Damaged);
    }

    // A servlet container rewrites its links with the visitor's session. A
    // site keeps its cookies from one fetch to the next, as a returning
    // browser does, and sees the same page; no other site ever gets them.
    void sessionCookieKeptPerSite()
    {
        HttpRoute route;
        route.sessionCookie = true;
        route.body = "<a href=\"/news;jsessionid={session}\">news</a>";
        const QString url = routed(QStringLiteral("/app"), route);
        HttpFixture otherSite;
        HttpRoute other;
        other.body = "another site on the same machine";
        otherSite.setRoute(QStringLiteral("/other"), other);

        PageFetcher inet;
        inet.setRequestTimeoutMs(10000);
        CookieJar siteJar;
        CookieJar otherJar;
        FetchRequest request;
        request.url = url;
        request.cookies = &siteJar;
        const FetchResult first = inet.fetchPage(request);
        QVERIFY2(first.ok, qPrintable(first.error));
        QVERIFY(!m_http->lastRequest(QStringLiteral("/app")).contains("JSESSIONID"));
        QVERIFY(!siteJar.isEmpty());
        const FetchResult second = inet.fetchPage(request);
        QCOMPARE(second.page.text(), first.page.text());
        QVERIFY(m_http->lastRequest(QStringLiteral("/app")).contains("Cookie: JSESSIONID="));

        // Without a jar every fetch is a new visitor.
        QVERIFY(inet.fetchPage(url).page.text() != first.page.text());

        FetchRequest otherRequest;
        otherRequest.url = otherSite.url(QStringLiteral("/other"));
        otherRequest.cookies = &otherJar;
        QVERIFY(inet.fetchPage(otherRequest).ok);
        QVERIFY(inet.fetchPage(otherRequest).ok);
        QVERIFY(!otherSite.lastRequest(QStringLiteral("/other")).isEmpty());
        QVERIFY(!otherSite.lastRequest(QStringLiteral("/other")).contains("JSESSIONID"));
        QVERIFY(otherJar.isEmpty());
        // The site's own jar still holds its session.
        QCOMPARE(inet.fetchPage(request).page.text(), first.page.text());
    }

    void requestOverrides()
    {
        HttpRoute route;
        route.body = "as a spider";
        const QString url = routed(QStringLiteral("/spider"), route);
        PageFetcher inet;
        FetchRequest request;
        request.url = url;
        request.userAgent = "Mozilla/5.0 (compatible; ExampleBot/2.1)";
        request.referer = "https://search.example/?q=duvidar";
        QVERIFY(inet.fetchPage(request).ok);
        const QByteArray sent = m_http->lastRequest(QStringLiteral("/spider"));
        QVERIFY2(sent.contains("User-Agent: Mozilla/5.0 (compatible; ExampleBot/2.1)\r\n"),
                 sent.constData());
        QVERIFY2(sent.contains("Referer: https://search.example/?q=duvidar\r\n"), sent.constData());
        QVERIFY(inet.fetchPage(url).ok);
        QVERIFY(m_http->lastRequest(QStringLiteral("/spider")).contains("User-Agent: Duvidar/"));
        QVERIFY(!m_http->lastRequest(QStringLiteral("/spider")).contains("Referer:"));
    }

    void metaRefresh_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("followed");
        const QByteArray upper = "<META HTTP-EQUIV=\"Refresh\" CONTENT=\"{content}\">";
        const QByteArray contentType =
            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">";
        QTest::newRow("0 seconds") << upper << QByteArray("0; url=/arrived") << true;
        QTest::newRow("quoted address") << upper << QByteArray("0; URL='/arrived'") << true;
        QTest::newRow("relative address") << upper << QByteArray("2;url=arrived") << true;
        QTest::newRow("comma, no url=") << upper << QByteArray("1, /arrived") << true;
        QTest::newRow("absolute address") << upper << QByteArray("0;url={arrived}") << true;
        QTest::newRow("10 seconds") << upper << QByteArray("10; url=/arrived") << true;
        QTest::newRow("11 seconds") << upper << QByteArray("11; url=/arrived") << false;
        QTest::newRow("no address: a reload") << upper << QByteArray("3") << false;
        QTest::newRow("not a number") << upper << QByteArray("soon; url=/arrived") << false;
        // However the attribute is written.
        QTest::newRow("spaced, single quotes")
            << QByteArray("<meta http-equiv = 'refresh' content=\"{content}\">")
            << QByteArray("0; url=/arrived") << true;
        QTest::newRow("unquoted") << QByteArray("<meta http-equiv=refresh content=\"{content}\">")
                                  << QByteArray("0; url=/arrived") << true;
        QTest::newRow("any case") << QByteArray(
                                         "<meta hTTp-eQuIv=\"REFRESH\" content=\"{content}\">")
                                  << QByteArray("0; url=/arrived") << true;
        QTest::newRow("after other q's")
            << QByteArray("<q>quiet</q><meta name=\"equivalent\"><meta http-equiv=\"refresh\" "
                          "content=\"{content}\">")
            << QByteArray("0; url=/arrived") << true;
        QTest::newRow("after a content type")
            << contentType + "<meta http-equiv=\"refresh\" content=\"{content}\">"
            << QByteArray("0; url=/arrived") << true;
        QTest::newRow("content type only") << contentType << QByteArray() << false;
    }
    void metaRefresh()
    {
        QFETCH(QByteArray, element);
        QFETCH(QByteArray, content);
        QFETCH(bool, followed);
        HttpRoute arrived;
        arrived.body = "arrived";
        routed(QStringLiteral("/arrived"), arrived);
        content.replace("{arrived}", m_http->url(QStringLiteral("/arrived")).toLatin1());
        HttpRoute entrance;
        entrance.body = "<html><head>" + element.replace("{content}", content) +
                        "</head><body>entrance</body></html>";
        const QString url = routed(QStringLiteral("/entrance"), entrance);
        PageFetcher inet;
        inet.setRequestTimeoutMs(10000);
        const FetchResult result = inet.fetchPage(url);
        QVERIFY2(result.ok, qPrintable(result.error));
        if (followed) {
            QCOMPARE(result.page.text(), QStringLiteral("arrived"));
            QCOMPARE(result.effectiveUrl, m_http->url(QStringLiteral("/arrived")));
            QCOMPARE(result.refreshedFrom, QStringList{url});
        } else {
            QVERIFY(result.page.text().contains(QStringLiteral("entrance")));
            QVERIFY(result.refreshedFrom.isEmpty());
            QCOMPARE(m_http->hits(QStringLiteral("/arrived")), 0);
        }
    }

    // Refreshes count with redirects towards the same limit.
    void metaRefreshLoop()
    {
        HttpRoute loop;
        loop.body = "<meta http-equiv=\"refresh\" content=\"0; url=/again\">";
        const QString url = routed(QStringLiteral("/again"), loop);
        const Outcome outcome = fetch(url);
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->failure, FetchFailure::TooManyRedirects);
        QVERIFY(outcome.error->error.startsWith(QStringLiteral(u"重定向次数过多（")));
        QCOMPARE(m_http->hits(QStringLiteral("/again")), 11);
    }

    // The address's password goes along to the same server only.
    void metaRefreshCredentials()
    {
        HttpFixture otherSite;
        HttpRoute open;
        open.body = "elsewhere";
        otherSite.setRoute(QStringLiteral("/open"), open);
        HttpRoute inside;
        inside.basicAuth = "me:s3cret";
        inside.body = "inside";
        routed(QStringLiteral("/inside"), inside);
        HttpRoute door;
        door.basicAuth = "me:s3cret";
        door.body = "<meta http-equiv=\"refresh\" content=\"0; url=/inside\">";
        routed(QStringLiteral("/door"), door);
        HttpRoute away;
        away.basicAuth = "me:s3cret";
        away.body = "<meta http-equiv=\"refresh\" content=\"0; url=" +
                    otherSite.url(QStringLiteral("/open")).toLatin1() + "\">";
        routed(QStringLiteral("/away"), away);
        const QString base = QStringLiteral("http://me:s3cret@127.0.0.1:%1").arg(m_http->port());

        const Outcome same = fetch(base + QStringLiteral("/door"));
        QVERIFY2(!same.error, same.error ? qPrintable(same.error->error) : "");
        QCOMPARE(same.text, QStringLiteral("inside"));

        const Outcome other = fetch(base + QStringLiteral("/away"));
        QVERIFY2(!other.error, other.error ? qPrintable(other.error->error) : "");
        QCOMPARE(other.text, QStringLiteral("elsewhere"));
        QVERIFY(!otherSite.lastRequest(QStringLiteral("/open")).contains("Authorization"));
    }

    void compressed()
    {
        QFETCH(QByteArray, coding);
        QFETCH(QByteArray, body);
        QFETCH(qint64, firstPiece);
        QFETCH(QString, text);
        HttpRoute route;
        route.body = body;
        route.headers = {{"Content-Encoding", coding}};
        route.firstPieceBytes = firstPiece;
        route.pieceDelayMs = 150;
        const Outcome outcome = fetch(routed(QStringLiteral("/z"), route));
        QVERIFY2(!outcome.error, outcome.error ? qPrintable(outcome.error->error) : "");
        QCOMPARE(outcome.text, text);
    }

    void failures_data()
    {
        QTest::addColumn<HttpRoute>("route");
        QTest::addColumn<QString>("url"); // empty: the route on the fixture
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<FetchFailure>("failure");
        QTest::addColumn<QString>("reasonStart");

        HttpRoute unavailable;
        unavailable.status = 503;
        QTest::newRow("HTTP status")
            << unavailable << QString() << 10000 << FetchFailure::HttpStatus
            << QStringLiteral(u"服务器返回错误（HTTP 503）");
        HttpRoute hang;
        hang.hang = true;
        QTest::newRow("time-out") << hang << QString() << 500 << FetchFailure::Timeout
                                  << QStringLiteral(u"连接超时（");
        QTest::newRow("refused")
            << HttpRoute{} << QStringLiteral("http://127.0.0.1:%1/").arg(WireBytes::closedPort())
            << 10000 << FetchFailure::Refused << QStringLiteral(u"无法连接到服务器（");
        QTest::newRow("unknown host")
            << HttpRoute{} << QStringLiteral("http://nonexistent.invalid/") << 5000
            << FetchFailure::HostNotFound << QStringLiteral(u"找不到服务器（");
        HttpRoute cut;
        cut.body = QByteArray(4000, 'g') + "tail";
        cut.truncatedGzip = true;
        QTest::newRow("cut short") << cut << QString() << 10000 << FetchFailure::Damaged
                                   << QStringLiteral(u"网页不完整（");
        // The server went away halfway through: a broken connection, not a
        // damaged page nor a time-out.
        HttpRoute reset;
        reset.body = QByteArray(20000, 'r');
        reset.resetAfterBytes = 1000;
        QTest::newRow("broken off")
            << reset << QString() << 10000 << FetchFailure::Broken << QString();
        HttpRoute damaged;
        damaged.body = "not deflate at all, not at all";
        damaged.headers = {{"Content-Encoding", "deflate"}};
        QTest::newRow("damaged") << damaged << QString() << 10000 << FetchFailure::Damaged
                                 << QStringLiteral(u"网页内容损坏（");
        HttpRoute large;
        large.generatedBodyBytes = PageFetcher::kMaxBodyBytes + 1;
        large.chunked = true;
        QTest::newRow("too large") << large << QString() << 60000 << FetchFailure::TooLarge
                                   << QStringLiteral(u"网页过大（");
        QTest::newRow("bad address")
            << HttpRoute{} << QStringLiteral("http://exa mple.com/") << 10000
            << FetchFailure::BadAddress << QStringLiteral(u"网址无效（");
        QTest::newRow("refused scheme")
            << HttpRoute{} << QStringLiteral("ftp://127.0.0.1/") << 10000
            << FetchFailure::RefusedScheme << QStringLiteral(u"不支持的协议（");
        HttpRoute toFtp;
        toFtp.status = 302;
        toFtp.location = "ftp://127.0.0.1/";
        QTest::newRow("redirect to a refused scheme")
            << toFtp << QString() << 10000 << FetchFailure::RefusedScheme
            << QStringLiteral(u"不支持的协议（");
        HttpRoute loop;
        loop.status = 302;
        loop.location = "/failure";
        QTest::newRow("too many redirects")
            << loop << QString() << 10000 << FetchFailure::TooManyRedirects
            << QStringLiteral(u"重定向次数过多（");
    }
    void failures()
    {
        QFETCH(HttpRoute, route);
        QFETCH(QString, url);
        QFETCH(int, timeoutMs);
        QFETCH(FetchFailure, failure);
        QFETCH(QString, reasonStart);
        if (url.isEmpty())
            url = routed(QStringLiteral("/failure"), route);
        const Outcome outcome = fetch(url, timeoutMs);
        QVERIFY(outcome.error);
        QVERIFY2(outcome.error->error.startsWith(reasonStart), qPrintable(outcome.error->error));
        QVERIFY(outcome.error->error.endsWith(QStringLiteral(u"）")));
        QCOMPARE(outcome.error->failure, failure);
        QCOMPARE(outcome.result.failure, failure);
        QCOMPARE(outcome.result.error, outcome.error->error);
    }

    void certificate()
    {
        HttpFixture tls(HttpFixture::Tls::SelfSigned);
        HttpRoute route;
        route.body = "secret";
        tls.setRoute(QStringLiteral("/"), route);
        const Outcome outcome = fetch(tls.url(QStringLiteral("/")));
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->failure, FetchFailure::Certificate);
        // A self-signed certificate: no authority the fetcher trusts signed it.
        QCOMPARE(outcome.error->certificateFault, CertificateFault::UntrustedIssuer);
        QVERIFY2(outcome.error->error.startsWith(QStringLiteral(u"证书无效：颁发者不受信任（")),
                 qPrintable(outcome.error->error));
    }

    // Which fault of a certificate refused it, said in Chinese, against a
    // loopback authority made for the test.
    void certificateFaults_data()
    {
        QTest::addColumn<QString>("chain"); // served by the server, with <name>.key
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("trustAuthority"); // the test authority in the CA file
        QTest::addColumn<CertificateFault>("fault");
        QTest::addColumn<QString>("reasonPart");
        QTest::newRow("whole chain, authority trusted")
            << "chain.pem"
            << "leaf.key" << true << CertificateFault::None << QString();
        QTest::newRow("whole chain, authority not trusted")
            << "chain.pem"
            << "leaf.key" << false << CertificateFault::UntrustedIssuer
            << QStringLiteral(u"证书无效：颁发者不受信任（");
        QTest::newRow("intermediate left out")
            << "leaf.pem"
            << "leaf.key" << true << CertificateFault::MissingIntermediate
            << QStringLiteral(u"证书无效：缺少中间证书（");
        QTest::newRow("another site's name")
            << "wrong.pem"
            << "wrong.key" << true << CertificateFault::NameMismatch
            << QStringLiteral(
                   u"证书无效：与网址不符，证书所列名称：wrong.example, www.wrong.example（");
        QTest::newRow("expired") << ""
                                 << "" << true << CertificateFault::Expired
                                 << QStringLiteral(
                                        u"证书无效：已过期，到期时间 2001-01-01T00:00:00Z（");
        QTest::newRow("self-signed") << "selfsigned"
                                     << "" << false << CertificateFault::UntrustedIssuer
                                     << QStringLiteral(u"证书无效：颁发者不受信任（");
    }
    void certificateFaults()
    {
        QFETCH(QString, chain);
        QFETCH(QString, key);
        QFETCH(bool, trustAuthority);
        QFETCH(CertificateFault, fault);
        QFETCH(QString, reasonPart);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(TestAuthority::make(dir.path()));
        std::unique_ptr<HttpFixture> server;
        QString authority = dir.filePath(QStringLiteral("ca.pem"));
        if (chain.isEmpty()) {
            server = std::make_unique<HttpFixture>(HttpFixture::Tls::Expired);
            authority = server->issuerPath();
        } else if (chain == QLatin1StringView("selfsigned")) {
            server = std::make_unique<HttpFixture>(HttpFixture::Tls::SelfSigned);
        } else {
            server = std::make_unique<HttpFixture>(dir.filePath(chain), dir.filePath(key));
        }
        HttpRoute route;
        route.body = "behind a certificate";
        server->setRoute(QStringLiteral("/"), route);

        PageFetcher inet;
        inet.setRequestTimeoutMs(10000);
        FetchRequest request;
        request.url = server->url(QStringLiteral("/"));
        if (trustAuthority)
            request.caFile = authority;
        const FetchResult result = inet.fetchPage(request);
        QCOMPARE(result.certificateFault, fault);
        if (fault == CertificateFault::None) {
            QVERIFY2(result.ok, qPrintable(result.error));
            QCOMPARE(result.page.text(), QStringLiteral("behind a certificate"));
            // The server certificate runs for 30 days from today.
            const qint64 days = QDateTime::currentDateTimeUtc().daysTo(result.certificateExpiry);
            QVERIFY2(days >= 29 && days <= 30, qPrintable(result.certificateExpiry.toString()));
            return;
        }
        QCOMPARE(result.failure, FetchFailure::Certificate);
        QVERIFY2(result.error.startsWith(reasonPart), qPrintable(result.error));
        QVERIFY(result.error.endsWith(QStringLiteral(u"）")));
        QCOMPARE(server->hits(QStringLiteral("/")), 0);
    }

    // The program-wide CA file serves every request that names none.
    void programWideAuthority()
    {
        HttpFixture server(HttpFixture::Tls::SelfSigned);
        HttpRoute route;
        route.body = "internal";
        server.setRoute(QStringLiteral("/"), route);
        PageFetcher inet;
        inet.setRequestTimeoutMs(10000);
        QVERIFY(!inet.fetchPage(server.url(QStringLiteral("/"))).ok);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString ini = dir.filePath(QStringLiteral("duvidar.ini"));
        QVERIFY(QFile::copy(server.issuerPath(), dir.filePath(QStringLiteral("internal-ca.pem"))));
        QVERIFY(writeFile(ini, "[Fetch]\ncaFile=internal-ca.pem\n"));
        const FetchSettings settings = FetchSettings::read(ini);
        QCOMPARE(settings.caFile, dir.filePath(QStringLiteral("internal-ca.pem")));
        inet.setCaFile(settings.caFile);
        const FetchResult result = inet.fetchPage(server.url(QStringLiteral("/")));
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.page.text(), QStringLiteral("internal"));
        QVERIFY(result.certificateExpiry.isValid());
        QCOMPARE(FetchSettings::read(dir.filePath(QStringLiteral("missing.ini"))).caFile,
                 QString());
    }

    void successHasNoFailure()
    {
        HttpRoute route;
        route.body = "fine";
        const Outcome outcome = fetch(routed(QStringLiteral("/fine"), route));
        QVERIFY(!outcome.error);
        QCOMPARE(outcome.result.failure, FetchFailure::None);
        QVERIFY(outcome.result.error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPageFetcherAccess)
#include "tst_pagefetcheraccess.moc"
