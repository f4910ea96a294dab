/*
 * Tests the way from site events to a scraped page: checks and state changes emitted on SiteEvents
 * reach SiteMetrics, which writes them as Prometheus text, and MetricsServer serves that text over
 * loopback HTTP. The pieces (label escaping, number format, listen addresses) are tested alone,
 * then the whole page, then the server with ordinary and slow clients, and last a real Prometheus
 * if one is installed. The site table and the events object are shared by the tests, so a test
 * that uses them sets the table up anew. It also creates its own SiteMetrics before emitting
 * anything, because the figures come from signals and earlier ones would be missed.
 */
#include "events/SiteEvents.h"
#include "fetch/CurlLibrary.h"
#include "metrics/ExpositionText.h"
#include "metrics/MetricsListen.h"
#include "metrics/MetricsServer.h"
#include "metrics/SiteMetrics.h"
#include "sites/SiteTable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// What request() brought back. A status of 0 means that no HTTP answer came, since the missing
// attribute converts to 0; a refused or cut connection thus fails a comparison of the status.
struct Answer
{
    int status = 0;
    QByteArray body;
    QByteArray contentType;
};

// One HTTP request to a loopback address, past any proxy the environment names.
Answer request(const QUrl& url, const QByteArray& method = "GET")
{
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest req(url);
    // Shorter than the wait below, so that a silent server makes the reply abort and emit finished
    // before the wait gives up.
    req.setTransferTimeout(10000);
    QNetworkReply* reply = manager.sendCustomRequest(req, method);
    QSignalSpy done(reply, &QNetworkReply::finished);
    // The spy waits for a new signal, so waiting on a reply that has already finished would last
    // the full 15 seconds.
    if (!reply->isFinished())
        done.wait(15000);
    Answer a;
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.body = reply->readAll();
    a.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    // Everything needed has been copied out by now. The reply is deleted before its manager, which
    // goes at the end of the function.
    delete reply;
    return a;
}

// Listening on port 0 makes the system pick an unused port. The probe closes on return, which
// frees the port for the program that is to be started with it.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Builds the event of one finished check. The defaults describe a good one with status 200, the
// keyword found and no tamper check, so callers name only what differs.
CheckFinished check(SiteId site, CheckOutcome::Kind kind, long status = 200,
                    FetchFailure failure = FetchFailure::None, bool keywordFound = true,
                    TamperVerdict tamper = TamperVerdict::NotChecked)
{
    CheckFinished e;
    e.site = site;
    // The odd 250 ms shows that fractions of a second survive: the page must say 1765000000.25.
    e.at = QDateTime::fromMSecsSinceEpoch(1'765'000'000'250);
    e.kind = kind;
    e.httpStatus = status;
    e.failure = failure;
    e.keywordFound = keywordFound;
    e.tamper = tamper;
    // In milliseconds, while the page gives seconds: the first value appears as name_lookup 0.0015
    // and the last as total 0.125.
    e.times = {1.5, 2.25, 0, 10, 125};
    return e;
}

// Builds only the change of health; the checks that would lead to it are emitted separately by the
// caller.
SiteStateChange health(SiteId site, SiteHealth to)
{
    SiteStateChange e;
    e.site = site;
    e.to = to;
    return e;
}

// A client that opens a request and then sends one header line every
// `everyMs`, never ending it: the way slow clients hold a server's connections.
class SlowClient : public QObject
{
public:
    SlowClient(const QHostAddress& from, quint16 port, int everyMs)
    {
        m_socket.bind(from);
        // The empty line that ends an HTTP header is left out, so the server has to go on waiting
        // for the rest of the request.
        connect(&m_socket, &QTcpSocket::connected, this,
                [this] { m_socket.write("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n"); });
        // Each tick sends one complete header line, so the connection is never idle for long.
        // Ticks before the connection stands or after it is cut write nothing.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_socket.state() == QAbstractSocket::ConnectedState)
                m_socket.write("X-Slow: " + QByteArray::number(++m_lines) + "\r\n");
        });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_timer.start(everyMs);
    }
    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    // Whether the server has ended the connection (it answered nothing).
    bool cut() const
    {
        // Nothing in this class reads from the socket, so any answer would still be waiting in it.
        // A client that was turned away from the start counts as cut too.
        return m_socket.state() == QAbstractSocket::UnconnectedState &&
               m_socket.bytesAvailable() == 0;
    }

private:
    QTcpSocket m_socket;
    QTimer m_timer;
    int m_lines = 0;
};

} // namespace

// The sites' figures for Prometheus: the text, the server that serves it, and
// a real Prometheus that scrapes it.
class TestMetrics : public QObject
{
    Q_OBJECT

    SiteTable m_table;
    // The tests emit its signals themselves in place of real monitoring. They read the page right
    // after emitting, without running an event loop in between, so an event must be counted by the
    // time emit returns.
    SiteEvents m_events;

    // Three sites, the names holding what the format escapes; their checks.
    void fill()
    {
        // The table is shared between tests, so it is emptied before the same three ids are added
        // again. A SiteMetrics that is to count these checks must exist before this call.
        m_table.clear();
        m_table.append(u"新闻网"_s, u"http://127.0.0.1/新闻"_s, u"ok"_s, 1);
        m_table.append(u"say \"hi\"\\now"_s, u"http://127.0.0.1/a?b=\"c\""_s, u"ok"_s, 2);
        m_table.append(u"two\nlines"_s, u"http://127.0.0.1/x"_s, u"ok"_s, 3);
        // Site 1 gets two successes and a settled health. Only the second one carries a tamper
        // verdict, which is what gives the site a tamper figure of 0.
        emit m_events.checkFinished(check(1, CheckOutcome::Kind::Success));
        emit m_events.stateChanged(health(1, SiteHealth::Up));
        emit m_events.checkFinished(check(1, CheckOutcome::Kind::Success, 200, FetchFailure::None,
                                          true, TamperVerdict::Unchanged));
        // Both checks of site 2 lack the keyword, but the first also failed by its status, and
        // that reason wins: it counts as http_status and the second as keyword_missing.
        emit m_events.checkFinished(
            check(2, CheckOutcome::Kind::Fault, 503, FetchFailure::HttpStatus, false));
        emit m_events.checkFinished(
            check(2, CheckOutcome::Kind::Fault, 200, FetchFailure::None, false));
        emit m_events.stateChanged(health(2, SiteHealth::Down));
        // Site 3 gets a timeout and then a changed page, and on purpose no change of health, so
        // its up value can come from the checks alone.
        emit m_events.checkFinished(
            check(3, CheckOutcome::Kind::Error, 0, FetchFailure::Timeout, false));
        emit m_events.checkFinished(check(3, CheckOutcome::Kind::Fault, 200, FetchFailure::None,
                                          true, TamperVerdict::Changed));
        TamperChangeFound found;
        found.site = 3;
        emit m_events.tamperChangeFound(found);
    }

private slots:
    // libmicrohttpd loads after libcurl here, as it does when the page is
    // switched on once monitoring has begun: the TLS library they share was
    // then loaded without setting itself up, and the server must still serve.
    void initTestCase() { QVERIFY2(CurlLibrary::get(), qPrintable(CurlLibrary::loadError())); }

    // Only the backslash, the double quote and the line feed are escaped; other characters pass
    // through as UTF-8. The expected bytes are C++ literals, so every backslash in them is doubled
    // once more.
    void labelValuesEscaped_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("plain") << u"site-1"_s << QByteArray("site-1");
        QTest::newRow("backslash") << u"C:\\web"_s << QByteArray("C:\\\\web");
        QTest::newRow("quote") << u"say \"hi\""_s << QByteArray("say \\\"hi\\\"");
        QTest::newRow("line feed") << u"a\nb"_s << QByteArray("a\\nb");
        // A backslash followed by n must come out as two backslashes and n. A real line feed gives
        // one backslash and n, and the two would be indistinguishable if the backslash were left
        // alone.
        QTest::newRow("backslash before n") << u"\\n"_s << QByteArray("\\\\n");
        QTest::newRow("Chinese") << u"新闻网"_s << u"新闻网"_s.toUtf8();
        QTest::newRow("tab and carriage return as they are")
            << u"a\tb\rc"_s << QByteArray("a\tb\rc");
        QTest::newRow("empty") << QString() << QByteArray();
    }
    void labelValuesEscaped()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, written);
        QCOMPARE(ExpositionText::labelValue(value), written);
    }

    // Numbers are written with as few digits as still read back to the same double, and the
    // special values in the spelling that the format asks for.
    void numbers_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("zero") << 0.0 << QByteArray("0");
        QTest::newRow("milliseconds") << 0.125 << QByteArray("0.125");
        QTest::newRow("shortest that reads back") << 0.1 << QByteArray("0.1");
        // Six significant digits, a common default, would turn this into 1.765e+09 and lose the
        // time of the check.
        QTest::newRow("timestamp") << 1765000000.25 << QByteArray("1765000000.25");
        QTest::newRow("NaN") << qQNaN() << QByteArray("NaN");
        QTest::newRow("infinity") << qInf() << QByteArray("+Inf");
        QTest::newRow("minus infinity") << -qInf() << QByteArray("-Inf");
    }
    void numbers()
    {
        QFETCH(double, value);
        QFETCH(QByteArray, written);
        QCOMPARE(ExpositionText::number(value), written);
    }

    void listenAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("listen");
        QTest::newRow("port only") << u"9410"_s << true << u"127.0.0.1:9410"_s;
        QTest::newRow("colon port") << u":9410"_s << true << u"127.0.0.1:9410"_s;
        QTest::newRow("localhost") << u"localhost:9410"_s << true << u"127.0.0.1:9410"_s;
        QTest::newRow("all addresses") << u"0.0.0.0:80"_s << true << u"0.0.0.0:80"_s;
        QTest::newRow("IPv6") << u"[::1]:9410"_s << true << u"[::1]:9410"_s;
        QTest::newRow("empty") << QString() << false << QString();
        QTest::newRow("not a port") << u"abc"_s << false << QString();
        // Ports are 16 bits wide, so 65535 is the highest.
        QTest::newRow("port too large") << u"1.2.3.4:70000"_s << false << QString();
        QTest::newRow("host name") << u"metrics.example:80"_s << false << QString();
        // ::1:80 is itself a valid IPv6 address, so only brackets can tell where the address ends
        // and the port begins.
        QTest::newRow("IPv6 without brackets") << u"::1:80"_s << false << QString();
        QTest::newRow("IPv6 without port") << u"[::1]"_s << false << QString();
    }
    void listenAddress()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QString, listen);
        const Result<MetricsListen> parsed = MetricsListen::parse(text);
        QCOMPARE(parsed.ok(), ok);
        // The value exists only after a successful parse, and the error only after a failed one,
        // so each is touched in its own branch.
        if (ok)
            QCOMPARE(parsed->toString(), listen);
        else
            QVERIFY(parsed.error().kind != ErrorKind::None);
    }

    // The page follows the events and the table's names, and promtool finds
    // it well formed.
    void exposition()
    {
        // Created before fill(), or the checks emitted there would go uncounted.
        SiteMetrics metrics(&m_table, &m_events);
        fill();
        const QByteArray page = metrics.page();
        // The label sets as they must stand on the page, in this order. Site 2's name, say
        // "hi"\now, becomes say \"hi\"\\now; the quotes in its address are escaped in the same
        // way.
        const QByteArray one = "site_id=\"1\",name=\"新闻网\",address=\"http://127.0.0.1/新闻\"";
        const QByteArray two = "site_id=\"2\",name=\"say "
                               "\\\"hi\\\"\\\\now\",address=\"http://127.0.0.1/a?b=\\\"c\\\"\"";
        const QByteArray three =
            "site_id=\"3\",name=\"two\\nlines\",address=\"http://127.0.0.1/x\"";
        // The final line feed is part of each match, so a value of 1 cannot be satisfied by 10.
        // The status is that of the latest check: site 2 had 503 and then 200, site 3 had none and
        // then 200.
        const QByteArrayList expected = {
            "duvidar_site_up{" + one + "} 1\n",
            "duvidar_site_up{" + two + "} 0\n",
            "duvidar_check_duration_seconds{" + one + ",phase=\"total\"} 0.125\n",
            "duvidar_check_duration_seconds{" + one + ",phase=\"name_lookup\"} 0.0015\n",
            "duvidar_http_status_code{" + two + "} 200\n",
            "duvidar_http_status_code{" + three + "} 200\n",
            "duvidar_checks_total{" + one + ",result=\"success\",reason=\"none\"} 2\n",
            "duvidar_checks_total{" + two + ",result=\"fault\",reason=\"http_status\"} 1\n",
            "duvidar_checks_total{" + two + ",result=\"fault\",reason=\"keyword_missing\"} 1\n",
            "duvidar_checks_total{" + three + ",result=\"error\",reason=\"timeout\"} 1\n",
            "duvidar_checks_total{" + three + ",result=\"fault\",reason=\"page_changed\"} 1\n",
            "duvidar_tamper_changed{" + one + "} 0\n",
            "duvidar_tamper_changed{" + three + "} 1\n",
            "duvidar_last_check_timestamp_seconds{" + one + "} 1765000000.25\n",
            "# TYPE duvidar_checks_total counter\n",
            "# TYPE duvidar_site_up gauge\n",
        };
        // Only the presence of each line is tested, so metrics may be added or reordered without
        // touching this list.
        for (const QByteArray& line : expected)
            QVERIFY2(page.contains(line), (line + "\nnot in\n" + page).constData());
        // No streak has settled site 3's health yet: its checks failed.
        QVERIFY2(page.contains("duvidar_site_up{" + three + "} 0\n"), page.constData());

        // The lines above have been checked by now, so a machine without promtool skips only the
        // check of the format.
        const QString promtool = QStandardPaths::findExecutable(u"promtool"_s);
        if (promtool.isEmpty())
            QSKIP("promtool is not installed (Debian package prometheus)");
        QProcess p;
        p.start(promtool, {u"check"_s, u"metrics"_s});
        QVERIFY(p.waitForStarted());
        p.write(page);
        // promtool reads standard input to its end. Without closing the channel it would wait for
        // more, and the test would run into the timeout below.
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0,
                 (p.readAllStandardOutput() + p.readAllStandardError() + "\n" + page).constData());
    }

    // A renamed site's series carry the new name; a deleted site's go.
    void followsTheTable()
    {
        SiteMetrics metrics(&m_table, &m_events);
        fill();
        // Both edits come after the checks and no further event follows, so the page has to take
        // names and addresses from the table as it stands when the page is built, while the counts
        // stay with the site's id.
        m_table.setSettings(m_table.at(1), u"改名"_s, u"http://127.0.0.1/new"_s, u"ok"_s);
        m_table.remove(2);
        const QByteArray page = metrics.page();
        QVERIFY(page.contains(
            "duvidar_site_up{site_id=\"1\",name=\"改名\",address=\"http://127.0.0.1/new\"} 1"));
        // No series may keep the old name, or Prometheus would see the site twice.
        QVERIFY(!page.contains("新闻网"));
        QVERIFY(!page.contains("site_id=\"2\""));
        QVERIFY(page.contains("site_id=\"3\""));
    }

    // The server answers /metrics with the latest page, and nothing else.
    void served_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::newRow("metrics") << u"/metrics"_s << QByteArray("GET") << 200;
        QTest::newRow("other path") << u"/"_s << QByteArray("GET") << 404;
        // The path must match as a whole; a comparison of its beginning would let this row and the
        // next one through.
        QTest::newRow("prefix") << u"/metricsx"_s << QByteArray("GET") << 404;
        QTest::newRow("below") << u"/metrics/x"_s << QByteArray("GET") << 404;
        // The path exists but the method does not fit, hence 405 and not 404.
        QTest::newRow("POST") << u"/metrics"_s << QByteArray("POST") << 405;
    }
    void served()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        SiteMetrics metrics(&m_table, &m_events);
        fill();
        MetricsServer server;
        // Port 0 leaves the choice to the system, so the test cannot clash with a port in use. The
        // real number is known only after start(), from server.port().
        const Result<MetricsListen> parsed = MetricsListen::parse(u"127.0.0.1:0"_s);
        QVERIFY(parsed);
        const MetricsListen listen = *parsed;
        const Result<void> started = server.start(listen);
        // The error is asked for only when starting failed, since the message may be evaluated on
        // success as well.
        QVERIFY2(started, started ? "" : qPrintable(started.error().text));
        QVERIFY(server.port() != 0);
        // The source is handed over while the server already runs. metrics is declared before
        // server, so it is destroyed after it and outlives the requests that call the source.
        server.setSource(metrics.source());
        const QUrl url(u"http://127.0.0.1:%1%2"_s.arg(server.port()).arg(path));
        const Answer a = request(url, method);
        QCOMPARE(a.status, status);
        if (status == 200) {
            // The page is built a second time for this comparison, so it must not contain anything
            // that changes between two calls, such as the current time.
            QCOMPARE(a.body, metrics.page());
            QVERIFY(a.contentType.startsWith("text/plain; version=0.0.4"));
            // The next check is in the next scrape, with nothing more to do
            // on this thread.
            emit m_events.checkFinished(check(2, CheckOutcome::Kind::Success));
            // Site 2 had only faults until now, so this success brings its count to 1. Site 1
            // already stands at 2 and site 3 has no success, so the line matched can only be site
            // 2's.
            const Answer b = request(url, method);
            QVERIFY2(b.body.contains("site_id=\"2\"") &&
                         b.body.contains(",result=\"success\",reason=\"none\"} 1\n"),
                     b.body.constData());
            QCOMPARE(b.body, metrics.page());
        } else {
            // A refused request must not carry any of the figures in its error page.
            QVERIFY(!a.body.contains("duvidar_"));
        }
    }

    // duvidar_site_up is there from a site's first check, before a streak
    // settles its health; a baseline snapshot is no check at all.
    void upAndChecksFromTheFirstCheck_data()
    {
        QTest::addColumn<QList<CheckOutcome::Kind>>("checks"); // the site's checks in order
        QTest::addColumn<QList<SiteHealth>>("health");         // health changes after them
        QTest::addColumn<bool>("snapshotFirst");
        QTest::addColumn<QByteArray>("up"); // the value, empty for no line
        QTest::addColumn<QByteArrayList>("counts");
        using K = CheckOutcome::Kind;
        QTest::newRow("first check fine")
            << QList<K>{K::Success} << QList<SiteHealth>{} << false << QByteArray("1")
            << QByteArrayList{"result=\"success\",reason=\"none\"} 1"};
        QTest::newRow("first check a fault")
            << QList<K>{K::Fault} << QList<SiteHealth>{} << false << QByteArray("0")
            << QByteArrayList{"result=\"fault\",reason=\"http_status\"} 1"};
        QTest::newRow("first check an error")
            << QList<K>{K::Error} << QList<SiteHealth>{} << false << QByteArray("0")
            << QByteArrayList{"result=\"error\",reason=\"timeout\"} 1"};
        // The change to Up is emitted after both checks, and a settled health decides over a
        // single failed check: the value stays 1.
        QTest::newRow("up, then one failure")
            << QList<K>{K::Success, K::Fault} << QList<SiteHealth>{SiteHealth::Up} << false
            << QByteArray("1") << QByteArrayList{};
        // For this row the slot emits one more success after the change to Down. The value must
        // stay 0 and the faults at 2.
        QTest::newRow("down, then one success")
            << QList<K>{K::Fault, K::Fault} << QList<SiteHealth>{SiteHealth::Down} << false
            << QByteArray("0") << QByteArrayList{"result=\"fault\",reason=\"http_status\"} 2"};
        // A snapshot alone must leave the site without an up line, not with a 0, which would look
        // like an outage.
        QTest::newRow("baseline snapshot only")
            << QList<K>{} << QList<SiteHealth>{} << true << QByteArray() << QByteArrayList{};
        QTest::newRow("baseline snapshot, then a check")
            << QList<K>{K::Success} << QList<SiteHealth>{} << true << QByteArray("1")
            << QByteArrayList{"result=\"success\",reason=\"none\"} 1"};
    }
    // Plays one row in a fixed order: the snapshot if there is one, the checks, the changes of
    // health, and a last success if the site is down. Only then is the page read.
    void upAndChecksFromTheFirstCheck()
    {
        QFETCH(QList<CheckOutcome::Kind>, checks);
        QFETCH(QList<SiteHealth>, health);
        QFETCH(bool, snapshotFirst);
        QFETCH(QByteArray, up);
        QFETCH(QByteArrayList, counts);
        m_table.clear();
        m_table.append(u"站点"_s, u"http://127.0.0.1/"_s, u"ok"_s, 7);
        SiteMetrics metrics(&m_table, &m_events);
        if (snapshotFirst) {
            // Apart from its flag this is an ordinary good check, so it would give an up value of
            // 1 and a count of 1 if the flag were ignored.
            CheckFinished snapshot = check(7, CheckOutcome::Kind::Success);
            snapshot.snapshot = true;
            emit m_events.checkFinished(snapshot);
        }
        // Each kind gets a status and a failure that fit it, because the reason label is derived
        // from them: 503 gives http_status and the timeout gives timeout.
        for (const CheckOutcome::Kind kind : checks) {
            if (kind == CheckOutcome::Kind::Success)
                emit m_events.checkFinished(check(7, kind));
            else if (kind == CheckOutcome::Kind::Fault)
                emit m_events.checkFinished(check(7, kind, 503, FetchFailure::HttpStatus, false));
            else
                emit m_events.checkFinished(check(7, kind, 0, FetchFailure::Timeout, false));
        }
        for (const SiteHealth to : health)
            emit m_events.stateChanged(
                SiteStateChange{7, {}, SiteHealth::Unknown, to, {}, {}, false});
        // value(0) returns a default value for an empty list, so rows without a change of health
        // need no test of their own.
        if (health.value(0) == SiteHealth::Down)
            emit m_events.checkFinished(check(7, CheckOutcome::Kind::Success));
        const QByteArray page = metrics.page();
        // The closing brace is left off because the counter lines go on with result and reason,
        // while the up line closes the set at once.
        const QByteArray labels = "{site_id=\"7\",name=\"站点\",address=\"http://127.0.0.1/\"";
        if (up.isEmpty())
            QVERIFY2(!page.contains("duvidar_site_up{"), page.constData());
        else
            QVERIFY2(page.contains("duvidar_site_up" + labels + "} " + up + "\n"),
                     page.constData());
        for (const QByteArray& count : counts)
            QVERIFY2(page.contains("duvidar_checks_total" + labels + "," + count + "\n"),
                     page.constData());
        // Every check is counted once, a snapshot never.
        qint64 total = 0;
        // Adds up the counter over all results and reasons, which also catches a check counted
        // under a label the row does not list. The TYPE and other comment lines begin with # and
        // are passed over; the value follows the last space.
        for (const QByteArray& line : page.split('\n')) {
            if (line.startsWith("duvidar_checks_total{"))
                total += line.mid(line.lastIndexOf(' ') + 1).toLongLong();
        }
        // The 1 is the extra success emitted above for a site that is down.
        QCOMPARE(total, checks.size() + (health.value(0) == SiteHealth::Down ? 1 : 0));
    }

    // Slow clients, whether they come from one address or many, do not shut
    // the page off for the others: one address gets only a few connections,
    // and a request not answered within its deadline is cut however steadily
    // it trickles.
    void slowClientsLeaveOthersServed_data()
    {
        QTest::addColumn<int>("addresses"); // slow clients come from 127.0.0.2 on
        QTest::addColumn<int>("clients");   // from each address
        QTest::addColumn<bool>("defaults"); // the server's own limits, or small ones
        QTest::addColumn<bool>("cutAll");   // every slow client is then cut
        QTest::newRow("32 from one address") << 1 << 32 << true << false;
        // Six clients fill the six connections allowed, with one from each address, so a limit per
        // address does not help. Only the deadline makes room again, and the test therefore waits
        // until all are cut.
        QTest::newRow("one each from as many addresses as the server takes")
            << 6 << 1 << false << true;
    }
    void slowClientsLeaveOthersServed()
    {
        QFETCH(int, addresses);
        QFETCH(int, clients);
        QFETCH(bool, defaults);
        QFETCH(bool, cutAll);
        MetricsServer server;
        if (!defaults) {
            MetricsServer::Limits limits;
            limits.connections = 6;
            // At one header line every 50 ms a client sends about eight within this time. A limit
            // on idle time alone would never end such a connection, so the time must run for the
            // request as a whole.
            limits.request = std::chrono::milliseconds(400);
            server.setLimits(limits);
        }
        const Result<MetricsListen> parsed = MetricsListen::parse(u"127.0.0.1:0"_s);
        QVERIFY(parsed);
        const MetricsListen listen = *parsed;
        QVERIFY(server.start(listen));
        // A fixed text is enough here, so no SiteMetrics or events are involved.
        server.setPage("duvidar_site_up 1\n");
        // A QObject can be neither copied nor moved, so the vector holds pointers.
        std::vector<std::unique_ptr<SlowClient>> slow;
        for (int a = 0; a < addresses; ++a) {
            const QHostAddress from(QHostAddress(QHostAddress::LocalHost).toIPv4Address() + 1 + a);
            for (int c = 0; c < clients; ++c)
                slow.push_back(std::make_unique<SlowClient>(from, server.port(), 50));
        }
        // They are all in, or turned away, and trickling.
        QTest::qWait(200);
        // If no client had got in, the rest would prove nothing. The 200 ms waited are half of the
        // small deadline, so the clients of the second row should not have been cut yet.
        QVERIFY(
            std::any_of(slow.begin(), slow.end(), [](const auto& c) { return c->connected(); }));
        // The macro runs the event loop while it waits, which the sockets need to notice that they
        // were closed.
        if (cutAll)
            QTRY_VERIFY_WITH_TIMEOUT(
                std::all_of(slow.begin(), slow.end(), [](const auto& c) { return c->cut(); }),
                10000);
        const Answer a = request(QUrl(u"http://127.0.0.1:%1/metrics"_s.arg(server.port())));
        QCOMPARE(a.status, 200);
        QCOMPARE(a.body, QByteArray("duvidar_site_up 1\n"));
    }

    // A port already taken is reported, not crashed on.
    void portTaken()
    {
        // Stays in scope and keeps listening to the end of the test, so the port is taken when the
        // server starts.
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
        const Result<MetricsListen> parsed =
            MetricsListen::parse(u"127.0.0.1:%1"_s.arg(taken.serverPort()));
        QVERIFY(parsed);
        const MetricsListen listen = *parsed;
        MetricsServer server;
        const Result<void> started = server.start(listen);
        QVERIFY(!started);
        QVERIFY(!started.error().text.isEmpty());
        // A failed start must leave the server in its stopped state.
        QVERIFY(!server.isRunning());
    }

    // A real Prometheus on loopback scrapes the server once and its query API
    // gives back each site's duvidar_site_up.
    void prometheusScrapes()
    {
        // Prometheus is optional on a test machine; without it the test is skipped and not failed.
        const QString prometheus = QStandardPaths::findExecutable(u"prometheus"_s);
        if (prometheus.isEmpty())
            QSKIP("prometheus is not installed (Debian package prometheus)");
        SiteMetrics metrics(&m_table, &m_events);
        fill();
        MetricsServer server;
        const Result<MetricsListen> parsed = MetricsListen::parse(u"127.0.0.1:0"_s);
        QVERIFY(parsed);
        const MetricsListen listen = *parsed;
        QVERIFY(server.start(listen));
        server.setSource(metrics.source());

        QTemporaryDir dir;
        const QString config = dir.filePath(u"prometheus.yml"_s);
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Scraping every second keeps the test short; Prometheus' own default is one minute. The
        // indentation inside the strings is part of the YAML.
        file.write(QStringLiteral("global:\n"
                                  "  scrape_interval: 1s\n"
                                  "  evaluation_interval: 1s\n"
                                  "scrape_configs:\n"
                                  "  - job_name: duvidar\n"
                                  "    static_configs:\n"
                                  "      - targets: ['127.0.0.1:%1']\n")
                       .arg(server.port())
                       .toUtf8());
        // Closing writes out the buffered text, so Prometheus finds the whole file when it starts.
        file.close();
        // Prometheus is given its port on the command line and the test must know it to send
        // queries, so a free one is looked up first.
        const quint16 webPort = freePort();
        QProcess p;
        // Joins the error output to the standard output, so that the readAll() in the loop's
        // message shows why Prometheus ended.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setWorkingDirectory(dir.path());
        p.start(prometheus,
                {u"--config.file=%1"_s.arg(config),
                 u"--storage.tsdb.path=%1"_s.arg(dir.filePath(u"data"_s)),
                 u"--web.listen-address=127.0.0.1:%1"_s.arg(webPort), u"--log.level=warn"_s});
        QVERIFY(p.waitForStarted());
        // Runs on every way out, including the return of a failed QVERIFY. Being declared after
        // the process and the folder, it runs before they are destroyed, so Prometheus has ended
        // before its data folder is removed. It gets 15 seconds to shut down in order and is then
        // killed.
        const auto stop = qScopeGuard([&p] {
            p.terminate();
            if (!p.waitForFinished(15000)) {
                p.kill();
                p.waitForFinished(5000);
            }
        });

        QUrl query(u"http://127.0.0.1:%1/api/v1/query"_s.arg(webPort));
        QUrlQuery q;
        q.addQueryItem(u"query"_s, u"duvidar_site_up"_s);
        query.setQuery(q);
        QHash<QString, QString> up; // site id -> value
        QString name;
        QElapsedTimer waited;
        waited.start();
        // Asks again until the sites show up, for 90 seconds at most. If Prometheus has ended, the
        // test fails at once with its output instead of waiting out the time.
        while (up.size() < 2 && waited.elapsed() < 90000) {
            QVERIFY2(p.state() == QProcess::Running, p.readAll().constData());
            // Until Prometheus listens this gives status 0, and the loop simply tries again.
            const Answer a = request(query);
            if (a.status == 200) {
                // The sites are under data.result. Missing keys give empty objects and arrays, so
                // an answer from before the first scrape adds nothing and needs no special case.
                const QJsonArray result = QJsonDocument::fromJson(a.body)
                                              .object()[u"data"_s]
                                              .toObject()[u"result"_s]
                                              .toArray();
                for (const QJsonValue& v : result) {
                    const QJsonObject metric = v.toObject()[u"metric"_s].toObject();
                    // Each sample is a pair of timestamp and value, and the API writes the value
                    // as a string, so it is compared as text.
                    up.insert(metric[u"site_id"_s].toString(),
                              v.toObject()[u"value"_s].toArray().at(1).toString());
                    if (metric[u"site_id"_s].toString() == u"1"_s)
                        name = metric[u"name"_s].toString();
                }
            }
            if (up.size() < 2)
                QTest::qWait(250);
        }
        // A site that never appeared gives an empty string, so running out of time fails here.
        // Site 1 was set up and site 2 down in fill().
        QCOMPARE(up.value(u"1"_s), u"1"_s);
        QCOMPARE(up.value(u"2"_s), u"0"_s);
        // The name has gone through the label's escaping, the scrape, Prometheus' storage and
        // JSON, and must come back unchanged.
        QCOMPARE(name, u"新闻网"_s);
    }
};

// Sockets, timers and processes need an event loop but no display, so a core application is
// enough.
QTEST_GUILESS_MAIN(TestMetrics)
#include "tst_metrics.moc"
