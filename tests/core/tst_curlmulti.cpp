#include "alerts/CurlJobs.h"
#include "fetch/CurlLibrary.h"
#include "fetch/CurlMulti.h"
#include "fetch/PageFetch.h"
#include "fetch/PageFetcher.h"
#include "support/HttpFixture.h"

#include <QPointer>

#include <QTcpServer>
#include <QTest>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

// The one bridge between libcurl and the event loop, which the page fetches
// and the alerts' transfers share: transfers side by side on one multi handle
// each end with their own code and bytes, and taking one out leaves the others.
class TestCurlMulti : public QObject
{
    Q_OBJECT

    struct Transfer
    {
        CURL* easy = nullptr;
        QByteArray body;
        std::optional<CURLcode> code;
    };

    static size_t write(char* data, size_t size, size_t count, void* userp)
    {
        static_cast<Transfer*>(userp)->body.append(data, qsizetype(size * count));
        return size * count;
    }

    const CurlLibrary* m_curl = nullptr;
    std::unique_ptr<HttpFixture> m_http;
    quint16 m_refusingPort = 0;

    CURL* newEasy(Transfer& t, const QString& url)
    {
        t.easy = m_curl->easy_init();
        m_curl->easy_setopt(t.easy, CURLOPT_URL, url.toUtf8().constData());
        m_curl->easy_setopt(t.easy, CURLOPT_WRITEFUNCTION, &TestCurlMulti::write);
        m_curl->easy_setopt(t.easy, CURLOPT_WRITEDATA, &t);
        m_curl->easy_setopt(t.easy, CURLOPT_NOSIGNAL, 1L);
        m_curl->easy_setopt(t.easy, CURLOPT_NOPROXY, "*");
        m_curl->easy_setopt(t.easy, CURLOPT_TIMEOUT_MS, 10000L);
        return t.easy;
    }

private slots:
    void initTestCase()
    {
        m_curl = CurlLibrary::get();
        QVERIFY2(m_curl, qPrintable(CurlLibrary::loadError()));
        m_http = std::make_unique<HttpFixture>();
        HttpRoute fast;
        fast.body = "fast page";
        m_http->setRoute(QStringLiteral("/fast"), fast);
        HttpRoute slow;
        slow.body = "slow page";
        slow.delayMs = 300;
        m_http->setRoute(QStringLiteral("/slow"), slow);
        HttpRoute alert;
        alert.body = "alert taken";
        alert.delayMs = 300;
        m_http->setRoute(QStringLiteral("/alert"), alert);
        HttpRoute hang;
        hang.hang = true;
        m_http->setRoute(QStringLiteral("/hang"), hang);
        // A port that was free a moment ago: nobody listens there now.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        m_refusingPort = probe.serverPort();
        probe.close();
    }

    void sideBySide_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<int>("removed"); // index taken out while running, -1: none
        QTest::addColumn<QList<int>>("codes");
        QTest::addColumn<QStringList>("bodies");

        QTest::newRow("two pages, each its own bytes")
            << QStringList{"/slow", "/fast"} << -1 << QList<int>{CURLE_OK, CURLE_OK}
            << QStringList{"slow page", "fast page"};
        QTest::newRow("a refused one beside a page")
            << QStringList{"refused", "/slow"} << -1 << QList<int>{CURLE_COULDNT_CONNECT, CURLE_OK}
            << QStringList{"", "slow page"};
        QTest::newRow("one taken out, the other goes on")
            << QStringList{"/hang", "/slow"} << 0 << QList<int>{-1, CURLE_OK}
            << QStringList{"", "slow page"};
    }

    void sideBySide()
    {
        QFETCH(QStringList, paths);
        QFETCH(int, removed);
        QFETCH(QList<int>, codes);
        QFETCH(QStringList, bodies);

        CurlMulti multi;
        QVERIFY(multi.library());
        std::vector<Transfer> transfers(size_t(paths.size()));
        for (int i = 0; i < paths.size(); ++i) {
            const QString url = paths[i] == u"refused"
                                    ? QStringLiteral("http://127.0.0.1:%1/").arg(m_refusingPort)
                                    : m_http->url(paths[i]);
            Transfer& t = transfers[size_t(i)];
            QVERIFY(multi.add(newEasy(t, url), [&t](CURLcode code) {
                QVERIFY(!t.code); // told once
                t.code = code;
            }));
        }
        QVERIFY(!multi.add(transfers[0].easy, {})); // never added twice
        if (removed >= 0) {
            QTRY_COMPARE(m_http->hits(paths[removed]), 1);
            multi.remove(transfers[size_t(removed)].easy);
        }
        for (int i = 0; i < paths.size(); ++i) {
            if (i != removed)
                QTRY_VERIFY(transfers[size_t(i)].code.has_value());
        }
        QCOMPARE(multi.running(), 0);
        for (int i = 0; i < paths.size(); ++i) {
            const Transfer& t = transfers[size_t(i)];
            QCOMPARE(t.code.has_value() ? int(*t.code) : -1, codes[i]);
            QCOMPARE(QString::fromUtf8(t.body), bodies[i]);
            m_curl->easy_cleanup(t.easy);
        }
    }

    // A callback that starts the next transfer, as an alert's retry or a
    // redirect's second fetch does, runs after curl has returned.
    void callbackAddsAnother()
    {
        CurlMulti multi;
        QVERIFY(multi.library());
        Transfer first, second;
        int turnsAfter = 0;
        connect(&multi, &CurlMulti::turnEnded, this, [&] { ++turnsAfter; });
        QVERIFY(multi.add(newEasy(first, m_http->url("/fast")), [&](CURLcode code) {
            first.code = code;
            QVERIFY(multi.add(newEasy(second, m_http->url("/slow")),
                              [&](CURLcode c) { second.code = c; }));
        }));
        QTRY_VERIFY(second.code.has_value());
        QCOMPARE(int(*first.code), int(CURLE_OK));
        QCOMPARE(int(*second.code), int(CURLE_OK));
        QCOMPARE(first.body, QByteArray("fast page"));
        QCOMPARE(second.body, QByteArray("slow page"));
        QVERIFY(turnsAfter > 0);
        m_curl->easy_cleanup(first.easy);
        m_curl->easy_cleanup(second.easy);
    }

    void pagesAndAlertSideBySide_data()
    {
        QTest::addColumn<QString>("goneFirst"); // who lets go of the driver while all run
        QTest::newRow("both stay") << QString();
        QTest::newRow("the alerts go first") << QStringLiteral("alerts");
        QTest::newRow("the pages go first") << QStringLiteral("pages");
    }

    // The program runs its sixteen page fetches and an alert's transfer on
    // one driver: all are under way at once, each ends with its own bytes,
    // and either user may go away while the other's transfers go on.
    void pagesAndAlertSideBySide()
    {
        QFETCH(QString, goneFirst);
        constexpr int kPages = 16;

        auto multi = std::make_shared<CurlMulti>();
        QPointer<CurlMulti> alive(multi.get());
        auto* fetcher = new PageFetcher(multi);
        auto* jobs = new CurlJobs(multi);
        QCOMPARE(fetcher->curlMulti(), multi);
        multi.reset(); // the two users own it now

        const qsizetype servedBefore = m_http->served().size();
        QList<PageFetch*> fetches;
        for (int i = 0; i < kPages; ++i) {
            FetchRequest request;
            request.url = m_http->url(QStringLiteral("/slow"));
            request.timeoutMs = 10000;
            fetches.append(fetcher->start(request, fetcher));
        }
        Transfer alert;
        std::optional<CurlJobs::Outcome> alertOutcome;
        QVERIFY(jobs->start(newEasy(alert, m_http->url(QStringLiteral("/alert"))),
                            [&](const CurlJobs::Outcome& o) { alertOutcome = o; }));
        QTRY_COMPARE(alive->running(), kPages + 1);

        if (goneFirst == u"alerts") {
            delete std::exchange(jobs, nullptr);
        } else if (goneFirst == u"pages") {
            delete std::exchange(fetcher, nullptr);
            fetches.clear();
        }
        QVERIFY(alive); // the other still holds it

        if (jobs) {
            QTRY_VERIFY(alertOutcome.has_value());
            QCOMPARE(int(alertOutcome->code), int(CURLE_OK));
            QCOMPARE(alertOutcome->response, 200L);
            QCOMPARE(alert.body, QByteArray("alert taken"));
        } else {
            QVERIFY(!alertOutcome);
        }
        for (PageFetch* fetch : std::as_const(fetches)) {
            QTRY_VERIFY(fetch->isDone());
            QVERIFY2(fetch->result().ok, qPrintable(fetch->result().error));
            QCOMPARE(fetch->result().page.bytes(), QByteArray("slow page"));
        }
        QTRY_COMPARE(alive->running(), 0);

        // Side by side, not one after another: every request came before
        // the first answer was sent.
        if (goneFirst.isEmpty()) {
            const QList<ServedRequest> served = m_http->served().mid(servedBefore);
            QCOMPARE(served.size(), kPages + 1);
            qint64 lastArrival = 0;
            qint64 firstEnd = std::numeric_limits<qint64>::max();
            for (const ServedRequest& r : served) {
                lastArrival = qMax(lastArrival, r.arrivedMs);
                if (r.endedMs >= 0)
                    firstEnd = qMin(firstEnd, r.endedMs);
            }
            QVERIFY2(lastArrival <= firstEnd, "the transfers ran one after another");
        }

        delete fetcher;
        delete jobs;
        QVERIFY(!alive); // the last user ended it
    }

    void cleanupTestCase() { m_http.reset(); }
};

QTEST_GUILESS_MAIN(TestCurlMulti)
#include "tst_curlmulti.moc"
