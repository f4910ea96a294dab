/*
 * Drives PageFetcher against a local HTTP server and checks the text, errors, timings, state
 * changes and clean-up of its fetches. A typical test registers a route on the shared fixture,
 * asks a fresh fetcher for its URL and examines the FetchResult. fetchPage returns once the fetch
 * is over but runs an event loop meanwhile, so timers and state handlers set up beforehand fire
 * inside the call; the overlap, deletion and quit tests are built on that. Slots run in the order
 * they are declared, which matters for the first test and the last.
 */
#include "fetch/CurlLibrary.h"
#include "fetch/PageDecoder.h"
#include "fetch/PageFetcher.h"
#include "support/HttpFixture.h"
#include "support/WireBytes.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <sys/resource.h>

// Test columns are stored as QVariant, so both types must be known to the meta-type system before
// addColumn and QFETCH can carry them.
Q_DECLARE_METATYPE(HttpRoute)
Q_DECLARE_METATYPE(HttpFixture::Tls)

namespace {

const QByteArray kZhongwenGbk("\xd6\xd0\xce\xc4"); // "中文"

// Leaves the other fields at their defaults, which the fixture serves as a plain 200 answer.
HttpRoute page(const QByteArray& body)
{
    HttpRoute route;
    route.body = body;
    return route;
}

// Takes the route by value and returns the changed copy, so calls can wrap one another inside a
// table row. The header is appended; one of the same name already in the list stays.
HttpRoute withHeader(HttpRoute route, const QByteArray& name, const QByteArray& value)
{
    route.headers.append({name, value});
    return route;
}

// Keeps each table row to the one or two fields that make it what it is.
template <typename Edit> HttpRoute routeWith(Edit edit)
{
    HttpRoute route;
    edit(route);
    return route;
}

// The location may be a path, a full URL or one of a foreign scheme; the redirect rows and the
// refusal rows both build on this.
HttpRoute redirectTo(const QByteArray& location, int status = 302)
{
    HttpRoute route;
    route.status = status;
    route.location = location;
    return route;
}

// User plus system time of the whole process, all threads included, so a reading means something
// only as the difference between two calls. As an example, 1 s and 250000 µs give 1.25.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs the fetch and hands back the reason it failed, or a null string when it did not.
QString failureOf(PageFetcher& inet, const QString& url, FetchResult* result = nullptr)
{
    // The fetcher is not touched after this call and the outcome is held in a local copy, so the
    // function still works when the fetcher is deleted while the fetch waits.
    const FetchResult fetched = inet.fetchPage(url);
    if (result)
        *result = fetched;
    // Success is told by isNull(), not isEmpty(): a failure with an empty but non-null text would
    // still count as a failure.
    return fetched.ok ? QString() : fetched.error;
}

// Drops the outcome: a failed fetch gives empty text just as an empty page does, so callers
// compare with text that is not empty or check success separately.
QString textOf(PageFetcher& inet, const QString& url)
{
    return inet.fetchPage(url).page.text();
}

} // namespace

class Test_inet : public QObject
{
    Q_OBJECT

    std::unique_ptr<HttpFixture> m_http;
    // Runs on through the whole test program without a reset, as data slots and test slots both
    // draw from it. The first path is /r1; the fixed paths /target and /loop cannot clash with the
    // pattern.
    int m_serial = 0;

    // A fresh path per use, so that rows never see each other's routes or hits.
    QString route(const HttpRoute& r)
    {
        const QString path = QStringLiteral("/r%1").arg(++m_serial);
        m_http->setRoute(path, r);
        return path;
    }

private slots:
    void initTestCase()
    {
        m_http = std::make_unique<HttpFixture>();
        // Shared by the redirect rows, so its hit count adds up across them and is of no use to a
        // test.
        m_http->setRoute(QStringLiteral("/target"), page("arrived"));
    }
    void cleanupTestCase() { m_http.reset(); }

    // First, so that libcurl loads here: the load leaves the environment as
    // it found it, since whatever the program starts later inherits it.
    void loadLeavesTheEnvironment()
    {
        // A snapshot, so it does not follow later changes. Both lists are sorted before the
        // comparison because the order of the variables carries no meaning.
        QStringList before = QProcessEnvironment::systemEnvironment().toStringList();
        QVERIFY2(CurlLibrary::get(), qPrintable(CurlLibrary::loadError()));
        QStringList after = QProcessEnvironment::systemEnvironment().toStringList();
        before.sort();
        after.sort();
        QCOMPARE(after, before);
    }

    void fetchesPage_data()
    {
        QTest::addColumn<HttpRoute>("route");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("finalPath"); // empty: the route's own

        QTest::newRow("200") << page("<html>hello</html>") << "<html>hello</html>"
                             << "";
        // The expected text is the uncompressed one, and fetchesPage also measures bodyBytes
        // against it, so that field counts bytes after inflating.
        HttpRoute gz = page("compressed page, compressed page, compressed page");
        gz.gzip = true;
        QTest::newRow("gzip") << gz << "compressed page, compressed page, compressed page"
                              << "";
        // The marker at the end shows that the last chunk arrived; 2500 + 3 gives an expected
        // bodyBytes of 2503.
        HttpRoute chunked = page(QByteArray(2500, 'x') + "end");
        chunked.chunked = true;
        QTest::newRow("chunked") << chunked << QString(2500, 'x') + "end"
                                 << "";
        HttpRoute gzChunked = page("both at once");
        gzChunked.gzip = true;
        gzChunked.chunked = true;
        QTest::newRow("gzip and chunked") << gzChunked << "both at once"
                                          << "";
        QTest::newRow("empty body") << page("") << ""
                                    << "";
        // By the HTTP standard, deflate means a zlib stream with its header and check sum. The
        // next row sends the bare compressed data that some servers put under the same name, and
        // both must be read.
        QTest::newRow("deflate") << withHeader(page(WireBytes::zlibStream("zlib wrapped")),
                                               "Content-Encoding", "deflate")
                                 << "zlib wrapped"
                                 << "";
        // The capital D also checks that the name of the coding is matched without regard to case.
        QTest::newRow("raw deflate") << withHeader(page(WireBytes::rawDeflate("without wrapper")),
                                                   "Content-Encoding", "Deflate")
                                     << "without wrapper"
                                     << "";
        QTest::newRow("identity coding")
            << withHeader(page("as is"), "Content-Encoding", "identity") << "as is"
            << "";
        // After a redirect effectiveUrl must name the page that was reached, not the address asked
        // for, hence the final path.
        QTest::newRow("relative redirect") << redirectTo("/target") << "arrived"
                                           << "/target";
        QTest::newRow("absolute redirect")
            << redirectTo(m_http->url("/target").toLatin1(), 301) << "arrived"
            << "/target";
        QTest::newRow("303 redirect") << redirectTo("/target", 303) << "arrived"
                                      << "/target";
        QTest::newRow("slow but within the time-out") << routeWith([](HttpRoute& r) {
            r.body = "late";
            r.delayMs = 300;
        }) << "late"
                                                      << "";
    }
    void fetchesPage()
    {
        QFETCH(HttpRoute, route);
        QFETCH(QString, body);
        QFETCH(QString, finalPath);
        // The fetched column is a local variable that hides the member function of the same name,
        // so the call needs this->.
        const QString path = this->route(route);

        PageFetcher inet;
        inet.setRequestTimeoutMs(10000);
        const FetchResult result = inet.fetchPage(m_http->url(path));
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.page.text(), body);
        QVERIFY(result.ok);
        QVERIFY(result.error.isEmpty());
        QCOMPARE(result.httpStatus, 200L);
        // Rows without a redirect leave finalPath empty because their path is made up here, after
        // the table was filled.
        QCOMPARE(result.effectiveUrl, m_http->url(finalPath.isEmpty() ? path : finalPath));
        QCOMPARE(result.bodyBytes, qint64(body.toUtf8().size()));
        QVERIFY(result.totalMs > 0);
        // These checks hold only if the times count from one common start instead of giving the
        // length of each phase. Equal values pass, since steps on the local machine can be very
        // short.
        QVERIFY(result.connectMs <= result.firstByteMs);
        QVERIFY(result.firstByteMs <= result.totalMs);
        // The fetcher keeps its own record of the last fetch, which must agree with the returned
        // one.
        QCOMPARE(inet.lastResult().effectiveUrl, result.effectiveUrl);
        QCOMPARE(inet.activeTransfers(), 0);
    }

    void addressWithoutSchemeIsHttp()
    {
        const QString path = route(page("no scheme"));
        PageFetcher inet;
        const QString url = QStringLiteral("127.0.0.1:%1%2").arg(m_http->port()).arg(path);
        QCOMPARE(textOf(inet, url), QStringLiteral("no scheme"));
        QCOMPARE(inet.lastResult().effectiveUrl, m_http->url(path));
    }

    // The two rows sit on either side of the limit: ten redirects are followed, the eleventh is
    // refused.
    void redirectLimit_data()
    {
        QTest::addColumn<int>("hops");
        QTest::addColumn<bool>("ok");
        QTest::newRow("10 redirects") << 10 << true;
        QTest::newRow("11 redirects") << 11 << false;
    }
    void redirectLimit()
    {
        QFETCH(int, hops);
        QFETCH(bool, ok);
        // The chain is built from its end backwards, because a redirect needs the path it leads
        // to. With 2 hops /r1 is the page, /r2 leads to /r1 and /r3 to /r2; the fetch starts at
        // /r3 and makes hops + 1 requests.
        QString next = route(page("end of the chain"));
        for (int i = 0; i < hops; ++i)
            next = route(redirectTo(next.toLatin1()));

        PageFetcher inet;
        inet.setRequestTimeoutMs(10000);
        const QString reason = failureOf(inet, m_http->url(next));
        QCOMPARE(reason.isNull(), ok);
        QCOMPARE(inet.lastResult().ok, ok);
    }

    void redirectLoopFails()
    {
        const QString path = QStringLiteral("/loop");
        // The path is written out by hand since the route must name itself as its target, and
        // route() hands out a path only after the route is made.
        m_http->setRoute(path, redirectTo(path.toLatin1()));
        PageFetcher inet;
        inet.setRequestTimeoutMs(10000);
        QVERIFY(!failureOf(inet, m_http->url(path)).isNull());
        // The first request and ten follow-ups, then it gives up.
        QCOMPARE(m_http->hits(path), 11);
    }

    void failures_data()
    {
        QTest::addColumn<HttpRoute>("route");
        QTest::addColumn<QString>("url"); // empty: the route on the fixture
        QTest::addColumn<int>("timeoutMs");
        // An empty part matches any reason, because every string contains the empty one. Such rows
        // ask for a failure with some explanation but leave its wording open.
        QTest::addColumn<QString>("reasonPart");

        // The server answers in full and with a body here, yet a status of 400 or above must count
        // as a failure that names the status.
        QTest::newRow("404") << routeWith([](HttpRoute& r) {
            r.status = 404;
            r.body = "gone";
        }) << "" << 10000 << "HTTP 404";
        QTest::newRow("400") << routeWith([](HttpRoute& r) {
            r.status = 400;
            r.body = "bad request";
        }) << "" << 10000 << "HTTP 400";
        QTest::newRow("500") << routeWith([](HttpRoute& r) {
            r.status = 500;
            r.body = "oops";
        }) << "" << 10000 << "HTTP 500";
        // A page from the web must not be able to steer the fetcher to a local file.
        QTest::newRow("redirect to a file")
            << redirectTo("file:///etc/passwd") << "" << 10000 << "";
        // An allowed ftp redirect would fail too, but by waiting for a greeting
        // the web server never sends; only a refusal names the scheme.
        QTest::newRow("redirect to ftp")
            << redirectTo("ftp://127.0.0.1:" + QByteArray::number(m_http->port()) + "/") << ""
            << 10000 << "ftp";
        // The url column is set, so the empty route is a filler and is not registered.
        QTest::newRow("file scheme") << HttpRoute{} << "file:///etc/passwd" << 10000 << "";
        // Nothing listens on this port, so the connection is turned down at once instead of
        // running into the time-out.
        QTest::newRow("refused connection")
            << HttpRoute{} << QStringLiteral("http://127.0.0.1:%1/").arg(WireBytes::closedPort())
            << 10000 << "";
        // The top-level name invalid is reserved and does not resolve. The shorter time-out bounds
        // the wait for a slow name server.
        QTest::newRow("unknown host") << HttpRoute{} << "http://nonexistent.invalid/" << 3000 << "";
        QTest::newRow("no answer")
            << routeWith([](HttpRoute& r) { r.hang = true; }) << "" << 1000 << "";
        // 30 s of body at 1 byte/s: a time-out that bounded only the wait for
        // each byte would never fire.
        QTest::newRow("trickle beyond the time-out") << routeWith([](HttpRoute& r) {
            r.body = QByteArray(30, 't');
            r.trickleBytesPerSec = 1;
        }) << "" << 2000 << "";
        // 1000 of 20000 bytes arrive before the reset; the part received must not pass for a page.
        QTest::newRow("reset mid-body") << routeWith([](HttpRoute& r) {
            r.body = QByteArray(20000, 'r');
            r.resetAfterBytes = 1000;
        }) << "" << 10000 << "";
        QTest::newRow("invalid chunked") << routeWith([](HttpRoute& r) {
            r.body = "some text";
            r.invalidChunked = true;
        }) << "" << 10000 << "";
        // A cut gzip stream inflates without complaint up to the cut, so the missing end has to be
        // reported as an error by itself.
        QTest::newRow("truncated gzip") << routeWith([](HttpRoute& r) {
            r.body = QByteArray(4000, 'g') + "tail of the page that is not repeated";
            r.truncatedGzip = true;
        }) << "" << 10000 << "";
        QByteArray badCheck = WireBytes::zlibStream("the check sum at the end will not match");
        // A zlib stream ends in its check sum. The XOR flips four bits of the last byte, so it is
        // sure to differ; the text still inflates correctly and only the final comparison can
        // notice the damage.
        badCheck[badCheck.size() - 1] = char(badCheck.at(badCheck.size() - 1) ^ 0x55);
        QTest::newRow("damaged deflate")
            << withHeader(page(badCheck), "Content-Encoding", "deflate") << "" << 10000 << "";
        QTest::newRow("damaged brotli")
            << withHeader(page("not really brotli"), "Content-Encoding", "br") << "" << 10000
            << "br";
        // A coding that cannot be undone must fail and be named, since passing the body on would
        // show compressed bytes as text.
        QTest::newRow("unknown content coding")
            << withHeader(page("not really zstd"), "Content-Encoding", "zstd") << "" << 10000
            << "zstd";
        // A run of equal bytes compresses to a small fraction, so little comes over the wire. The
        // limit has to be applied to the inflated size, here one byte too many. The long time-out
        // keeps slowness from being the cause of the failure.
        QTest::newRow("oversized once inflated") << routeWith([](HttpRoute& r) {
            r.body = QByteArray(PageFetcher::kMaxBodyBytes + 1, '0');
            r.gzip = true;
        }) << "" << 60000 << "64 MiB";
        // With a length announced the excess is known before the body arrives.
        QTest::newRow("oversized body with length") << routeWith([](HttpRoute& r) {
            r.generatedBodyBytes = PageFetcher::kMaxBodyBytes + 1;
        }) << "" << 60000 << "";
        // Chunked transfer announces no total, so the excess shows only by counting the bytes as
        // they come in.
        QTest::newRow("oversized chunked body") << routeWith([](HttpRoute& r) {
            r.chunked = true;
            r.generatedBodyBytes = PageFetcher::kMaxBodyBytes + 1;
        }) << "" << 60000 << "64 MiB";
    }
    void failures()
    {
        QFETCH(HttpRoute, route);
        QFETCH(QString, url);
        QFETCH(int, timeoutMs);
        QFETCH(QString, reasonPart);
        // Inside this function url is the fetched copy of the column, so filling it in leaves the
        // table row as it was.
        if (url.isEmpty())
            url = m_http->url(this->route(route));

        PageFetcher inet;
        inet.setRequestTimeoutMs(timeoutMs);
        FetchResult result;
        const QString reason = failureOf(inet, url, &result);
        // Null means that the fetch succeeded; the next check rejects a failure that gives no
        // explanation.
        QVERIFY2(!reason.isNull(), "the fetch did not fail");
        QVERIFY(!reason.isEmpty());
        QVERIFY2(reason.contains(reasonPart, Qt::CaseInsensitive), qPrintable(reason));
        QVERIFY(!result.ok);
        QCOMPARE(result.error, reason);
        QCOMPARE(inet.lastResult().error, reason);
        // A failed transfer must leave the count just as a finished one does.
        QCOMPARE(inet.activeTransfers(), 0);
    }

    // The last row is the one that tells trust and validity apart: accepting the issuer must not
    // excuse a certificate whose dates have run out.
    void https_data()
    {
        QTest::addColumn<HttpFixture::Tls>("tls");
        QTest::addColumn<bool>("trustIssuer");
        QTest::addColumn<bool>("ok");
        QTest::newRow("self-signed, not trusted") << HttpFixture::Tls::SelfSigned << false << false;
        QTest::newRow("self-signed, trusted") << HttpFixture::Tls::SelfSigned << true << true;
        QTest::newRow("expired, issuer not trusted") << HttpFixture::Tls::Expired << false << false;
        QTest::newRow("expired, issuer trusted") << HttpFixture::Tls::Expired << true << false;
    }
    void https()
    {
        QFETCH(HttpFixture::Tls, tls);
        QFETCH(bool, trustIssuer);
        QFETCH(bool, ok);
        // The kind of certificate is chosen when the server is created, so each row starts its own
        // instead of using the shared one.
        HttpFixture server(tls);
        server.setRoute(QStringLiteral("/secure"), page("secret page"));

        PageFetcher inet;
        inet.setRequestTimeoutMs(10000);
        // Without this call the fetcher goes by its default authorities, which do not know the
        // fixture's issuer.
        if (trustIssuer)
            inet.setCaFile(server.issuerPath());
        FetchResult result;
        const QString reason = failureOf(inet, server.url(QStringLiteral("/secure")), &result);
        QVERIFY2(reason.isNull() == ok, qPrintable(reason));
        QCOMPARE(result.ok, ok);
        if (ok) {
            QCOMPARE(textOf(inet, server.url(QStringLiteral("/secure"))),
                     QStringLiteral("secret page"));
            // result still belongs to the first fetch, which had to make the handshake because the
            // fetcher was new. The fetch just above does not change it.
            QVERIFY(result.tlsMs > 0);
        } else {
            // A refused certificate ends the handshake before any request.
            QCOMPARE(server.hits(QStringLiteral("/secure")), 0);
        }
    }

    void decodesPage_data()
    {
        QTest::addColumn<HttpRoute>("route");
        QTest::addColumn<QString>("text");

        QTest::newRow("GBK, header charset")
            << withHeader(page(kZhongwenGbk), "Content-Type", "text/html; charset=GBK")
            << QStringLiteral(u"中文");
        QTest::newRow("GBK, meta charset only")
            << withHeader(page("<meta charset=\"gbk\">" + kZhongwenGbk), "Content-Type",
                          "text/html")
            << QStringLiteral(u"<meta charset=\"gbk\">中文");
        // The body must be inflated before its charset is applied; in the other order the
        // compressed bytes would be decoded as text.
        QTest::newRow("GBK, gzip, header charset")
            << withHeader(routeWith([](HttpRoute& r) {
                              r.body = kZhongwenGbk;
                              r.gzip = true;
                          }),
                          "Content-Type", "text/html; charset=gb2312")
            << QStringLiteral(u"中文");
        QTest::newRow("UTF-8 without declaration")
            << page("\xe4\xb8\xad\xe6\x96\x87") << QStringLiteral(u"中文");
        // The added 0xff is a byte that GB18030 cannot use. The expected text comes from Qt's own
        // decoder, so the row does not fix by hand how that byte is shown.
        QTest::newRow("invalid UTF-8 without declaration")
            << page(kZhongwenGbk + "\xff")
            << QString(QStringDecoder("GB18030").decode(kZhongwenGbk + "\xff"));
    }
    void decodesPage()
    {
        QFETCH(HttpRoute, route);
        QFETCH(QString, text);
        const QString url = m_http->url(this->route(route));
        PageFetcher inet;
        inet.setRequestTimeoutMs(10000);
        const QString first = textOf(inet, url);
        QCOMPARE(first, text);
        // The second fetch goes through the same fetcher, so state left over from the first would
        // show here.
        QCOMPARE(textOf(inet, url), first);
    }

    // The page keeps the body as it came (after any compression is undone)
    // with the encoding its text is read in, and reads as the text of another fetch of it.
    void opensPage_data()
    {
        QTest::addColumn<HttpRoute>("route");
        QTest::addColumn<QByteArray>("bytes");
        // Compared with exact case: a header saying utf-8 is expected back as UTF-8, while the
        // fallback is spelt gb18030.
        QTest::addColumn<QByteArray>("encoding");

        const QByteArray utf8 = "<p>\xe4\xb8\xad\xe6\x96\x87</p>";
        QTest::newRow("UTF-8 by header")
            << withHeader(page(utf8), "Content-Type", "text/html; charset=utf-8") << utf8
            << QByteArray("UTF-8");
        QTest::newRow("UTF-8 without declaration") << page(utf8) << utf8 << QByteArray("UTF-8");
        QTest::newRow("GBK by header")
            << withHeader(page(kZhongwenGbk), "Content-Type", "text/html; charset=GBK")
            << kZhongwenGbk << QByteArray("GBK");
        QTest::newRow("invalid UTF-8 without declaration")
            << page(kZhongwenGbk + "\xff") << (kZhongwenGbk + "\xff") << QByteArray("gb18030");
        // The lambda may take utf8 by reference because routeWith calls it at once, before the
        // data slot returns.
        QTest::newRow("gzip") << routeWith([&](HttpRoute& r) {
            r.body = utf8;
            r.gzip = true;
        }) << utf8 << QByteArray("UTF-8");
        // The paragraph takes 13 bytes, since its two characters need three each, so 5013 bytes
        // are expected once the chunks are joined.
        QTest::newRow("chunked") << routeWith([&](HttpRoute& r) {
            r.body = utf8 + QByteArray(5000, 'x');
            r.chunked = true;
        }) << (utf8 + QByteArray(5000, 'x'))
                                 << QByteArray("UTF-8");
        // The bytes column stays empty because opensPage checks generated bodies by length and
        // first letters instead.
        QTest::newRow("large") << routeWith([](HttpRoute& r) { r.generatedBodyBytes = 3000000; })
                               << QByteArray() << QByteArray("UTF-8");
        QTest::newRow("empty") << page("") << QByteArray() << QByteArray("UTF-8");
    }
    void opensPage()
    {
        QFETCH(HttpRoute, route);
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, encoding);
        const QString url = m_http->url(this->route(route));
        PageFetcher inet;
        inet.setRequestTimeoutMs(10000);
        const FetchResult result = inet.fetchPage(url);
        QVERIFY2(result.ok, qPrintable(result.error));
        const Page fetched = result.page;
        // byteSize counts bytes, not characters: the two Chinese characters in the UTF-8 rows
        // count as six.
        QCOMPARE(fetched.byteSize(), qsizetype(result.bodyBytes));
        // A value of zero or more marks a body made up by the server; the other routes carry
        // theirs in route.body.
        if (route.generatedBodyBytes >= 0) {
            QCOMPARE(fetched.byteSize(), qsizetype(route.generatedBodyBytes));
            // The generated body repeats the alphabet: after 26 letters it starts over, which the
            // last three letters of this prefix show.
            QVERIFY(fetched.bytes().startsWith("abcdefghijklmnopqrstuvwxyzabc"));
        } else {
            QCOMPARE(fetched.bytes(), bytes);
        }
        QCOMPARE(fetched.encoding(), encoding);
        // Decoding the kept bytes afresh must give the page's own text, so the stored encoding and
        // the decoder's choice cannot drift apart.
        QCOMPARE(fetched.text(), PageDecoder::decode(fetched.bytes(), result.contentType));
        QCOMPARE(fetched.text(), textOf(inet, url));
        // This is the third fetch of the URL; sameText compares two pages that came from separate
        // transfers.
        QVERIFY(fetched.sameText(inet.fetchPage(url).page));
    }

    // The server does send a body with the 404, but it must not show up as a page. The status is
    // still reported, so a caller can tell why there is none.
    void failedFetchHasNoPage()
    {
        HttpRoute missing;
        missing.status = 404;
        missing.body = "not here";
        const QString url = m_http->url(route(missing));
        PageFetcher inet;
        const FetchResult result = inet.fetchPage(url);
        QVERIFY(!result.ok);
        QCOMPARE(result.httpStatus, 404L);
        QCOMPARE(result.page.byteSize(), 0);
        QVERIFY(result.page.text().isEmpty());
    }

    void statesOfGoodFetch()
    {
        const QString url = m_http->url(route(page("states")));
        PageFetcher inet;
        inet.setRequestTimeoutMs(10000);
        QList<int> states;
        // Signal and handler share a thread, so the handler runs inside fetchPage and the list is
        // complete when the call returns. Plain ints keep the values easy to print when a check
        // fails.
        connect(&inet, &PageFetcher::stateChanged, this,
                [&](ConnectionState state) { states.append(int(state)); });
        textOf(inet, url);

        // States 1 to 8 plus the closing 12, 9 and 10 make eleven at the least; repeats may make
        // it more.
        QVERIFY(states.size() >= 11);
        QCOMPARE(states.first(), 1);
        QCOMPARE(states.mid(states.size() - 3), (QList<int>{12, 9, 10}));
        QVERIFY(!states.contains(11));
        // Each search starts where the last state was found, so a later state counts only if it
        // comes after it. Repeats are allowed: 1, 2, 3, 3, 4 passes, whereas 1, 3, 2, 4 fails
        // because no 3 follows the 2. A missing state returns at once, so -1 is not used as a
        // starting place.
        qsizetype at = 0;
        for (int state = 2; state <= 8; ++state) {
            at = states.indexOf(state, at);
            QVERIFY2(at >= 0, qPrintable(QStringLiteral("state %1 missing or out of order in %2")
                                             .arg(state)
                                             .arg(QDebug::toString(states))));
        }
    }

    void statesOfFailedFetch_data()
    {
        QTest::addColumn<QString>("url");
        // Tells whether the fetch got as far as state 2, not whether a connection was made: the
        // refused row has true here.
        QTest::addColumn<bool>("connected");
        QTest::newRow("404") << m_http->url(route(routeWith([](HttpRoute& r) { r.status = 404; })))
                             << true;
        QTest::newRow("refused")
            << QStringLiteral("http://127.0.0.1:%1/").arg(WireBytes::closedPort()) << true;
        QTest::newRow("unknown host") << "http://nonexistent.invalid/" << false;
        // The scheme is turned down before any connecting, so the sequence is as short as for an
        // unknown host.
        QTest::newRow("bad scheme") << "ftp://127.0.0.1/" << false;
    }
    void statesOfFailedFetch()
    {
        QFETCH(QString, url);
        QFETCH(bool, connected);
        PageFetcher inet;
        inet.setRequestTimeoutMs(3000);
        QList<int> states;
        connect(&inet, &PageFetcher::stateChanged, this,
                [&](ConnectionState state) { states.append(int(state)); });
        QVERIFY(!failureOf(inet, url).isNull());

        QCOMPARE(states.first(), 1);
        QCOMPARE(states.last(), 11);
        // The failure is announced once and last; a handler may take 11 as the end of the fetch.
        QCOMPARE(states.count(11), 1);
        QVERIFY(!states.contains(12));
        if (connected) {
            QVERIFY(states.contains(2));
            QCOMPARE(states.mid(states.size() - 3), (QList<int>{9, 10, 11}));
        } else {
            // The whole list is compared, so a state reported by mistake in between fails the
            // test.
            QCOMPARE(states, (QList<int>{1, 11}));
        }
    }

    void notifiersDoNotPileUp()
    {
        const QString url = m_http->url(route(page("again")));
        PageFetcher inet;
        // If a fetch left a single notifier behind, 30 rounds would give 30, well above the limit
        // of 4 checked below.
        for (int i = 0; i < 30; ++i)
            QCOMPARE(textOf(inet, url), QStringLiteral("again"));
        // Each fetch watches a socket or two; those of earlier fetches must be gone.
        QVERIFY2(inet.findChildren<QSocketNotifier*>().size() <= 4,
                 qPrintable(QString::number(inet.findChildren<QSocketNotifier*>().size())));
    }

    // Checks that one fetcher can serve a second fetch started inside the first. At 200 ms the
    // timer fires in the outer call's event loop and the inner fetch runs to its end there; the
    // outer answer is due only at about 1500 ms. Both calls are on one stack, so the inner one has
    // to return before the outer one can.
    void overlappingFetches()
    {
        HttpRoute slow = page("slow body");
        slow.delayMs = 1500;
        const QString slowUrl = m_http->url(route(slow));
        const QString fastUrl = m_http->url(route(page("fast body")));

        PageFetcher inet;
        inet.setRequestTimeoutMs(10000);
        int mostActive = 0;
        // The count is sampled at each state change of either fetch, which catches the moment when
        // both are under way.
        connect(&inet, &PageFetcher::stateChanged, this,
                [&] { mostActive = qMax(mostActive, inet.activeTransfers()); });
        QString inner;
        // No real count is negative, so -1 at the end would mean that the timer did not fire.
        int activeAfterInner = -1;
        FetchResult innerResult;
        QTimer::singleShot(200, this, [&] {
            innerResult = inet.fetchPage(fastUrl);
            inner = innerResult.ok ? innerResult.page.text()
                                   : QStringLiteral("failed: ") + innerResult.error;
            activeAfterInner = inet.activeTransfers();
        });
        const FetchResult outerResult = inet.fetchPage(slowUrl);
        const QString outer = outerResult.page.text();

        QCOMPARE(outer, QStringLiteral("slow body"));
        QCOMPARE(inner, QStringLiteral("fast body"));
        // Two results made by the same fetcher must not be mixed up, in their addresses any more
        // than in their text.
        QCOMPARE(outerResult.effectiveUrl, slowUrl);
        QCOMPARE(innerResult.effectiveUrl, fastUrl);
        // The inner fetch ended while the outer one still waited.
        QCOMPARE(activeAfterInner, 1);
        QCOMPARE(mostActive, 2);
        QCOMPARE(inet.activeTransfers(), 0);
    }

    void timersTickWhileWaiting()
    {
        HttpRoute slow = page("eventually");
        slow.delayMs = 1500;
        const QString url = m_http->url(route(slow));
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
        timer.start(100);
        PageFetcher inet;
        inet.setRequestTimeoutMs(10000);
        QCOMPARE(textOf(inet, url), QStringLiteral("eventually"));
        // At 100 ms apart about 15 ticks fit into the 1500 ms delay. Asking for 5 leaves room for
        // a busy machine, while a blocking wait would give none or hardly any.
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
    }

    void waitingUsesLittleCpu()
    {
        const QString url = m_http->url(route(routeWith([](HttpRoute& r) { r.hang = true; })));
        PageFetcher inet;
        inet.setRequestTimeoutMs(2000);
        QElapsedTimer wall;
        // The route does not answer, so the span measured is nearly all waiting.
        const double cpuBefore = cpuSeconds();
        wall.start();
        QVERIFY(!failureOf(inet, url).isNull());
        const double wallSeconds = wall.elapsed() / 1000.0;
        const double cpu = cpuSeconds() - cpuBefore;
        // Shows that the fetch waited for its 2 s time-out; had it failed at once, the CPU figure
        // would prove nothing.
        QVERIFY(wallSeconds >= 1.5);
        // A loop that polls without sleeping would use close to one second of CPU per second. The
        // limit allows 0.5 s over a wait of 2 s.
        QVERIFY2(cpu < 0.25 * wallSeconds,
                 qPrintable(QStringLiteral("%1 s of CPU in %2 s").arg(cpu).arg(wallSeconds)));
    }

    void deletingFetcherEndsWaitingFetches_data()
    {
        QTest::addColumn<bool>("fromStateHandler");
        QTest::addColumn<bool>("nested");
        QTest::newRow("from a timer") << false << false;
        QTest::newRow("from a state handler") << true << false;
        QTest::newRow("two waiting fetches") << false << true;
    }
    void deletingFetcherEndsWaitingFetches()
    {
        QFETCH(bool, fromStateHandler);
        QFETCH(bool, nested);
        const QString url = m_http->url(route(routeWith([](HttpRoute& r) { r.hang = true; })));
        // Held by a plain pointer because the test deletes the fetcher while fetchPage is still on
        // the stack. The call must then return a failure without using the deleted object again.
        auto* inet = new PageFetcher;
        inet->setRequestTimeoutMs(30000);
        // The pointer is taken by reference and cleared, which prevents a second delete and lets
        // the test see afterwards that the handler ran.
        const auto destroy = [&inet] {
            delete inet;
            inet = nullptr;
        };
        if (fromStateHandler) {
            // The harder case: the object goes away while it is emitting its own signal, so the
            // code that emits must also cope with finding it gone. The copy of destroy still
            // refers to the same pointer variable.
            connect(inet, &PageFetcher::stateChanged, this, [&, destroy](ConnectionState state) {
                if (state == ConnectionState::RequestSent)
                    destroy();
            });
        } else {
            QTimer::singleShot(400, this, destroy);
        }
        QString innerReason;
        if (nested) {
            // At 100 ms the second fetch begins inside the first, and at 400 ms the deletion runs
            // in the inner event loop. Both calls then have to end, the inner one first.
            QTimer::singleShot(100, this, [&] { innerReason = failureOf(*inet, url); });
        }

        QElapsedTimer wall;
        wall.start();
        FetchResult result;
        // The object behind this reference may be gone when the call returns. From here on the
        // test looks only at the copied result and at the cleared pointer.
        const QString reason = failureOf(*inet, url, &result);
        QVERIFY(!reason.isNull());
        QCOMPARE(result.error, reason);
        QVERIFY(!result.ok);
        QCOMPARE(inet, nullptr);
        if (nested)
            QVERIFY(!innerReason.isNull());
        // Far below the 30 s time-out: the fetch ended because its fetcher went away.
        QVERIFY(wall.elapsed() < 10000);
    }

    // Must stay the last test: after a quit every event loop of the thread
    // returns at once, so no later test could wait for anything.
    void quittingEndsWaitingFetch()
    {
        // The server does not answer, so within the time allowed below only the exit can end this
        // fetch.
        const QString url = m_http->url(route(routeWith([](HttpRoute& r) { r.hang = true; })));
        PageFetcher inet;
        inet.setRequestTimeoutMs(30000);
        QList<int> states;
        connect(&inet, &PageFetcher::stateChanged, this,
                [&](ConnectionState state) { states.append(int(state)); });
        // exit() rather than quit(): quit() ignores a program whose main loop does not run.
        QTimer::singleShot(300, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
        QElapsedTimer wall;
        wall.start();
        QVERIFY(!failureOf(inet, url).isNull());
        QVERIFY(wall.elapsed() < 10000);
        QCOMPARE(inet.activeTransfers(), 0);
        // Being ended by the exit is reported to listeners like any other failure, so they are not
        // left waiting for a last state.
        QCOMPARE(states.last(), 11);
    }
};

// Creates the QCoreApplication that the event loops and the exit() call above depend on, without
// needing a display.
QTEST_GUILESS_MAIN(Test_inet)
#include "tst_pagefetcher.moc"
