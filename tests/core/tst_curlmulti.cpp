#include "fetch/CurlLibrary.h"
#include "fetch/CurlMulti.h"
#include "support/HttpFixture.h"

#include <QTcpServer>
#include <QTest>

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
        multi.setAfterTurn([&] { ++turnsAfter; });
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

    void cleanupTestCase() { m_http.reset(); }
};

QTEST_GUILESS_MAIN(TestCurlMulti)
#include "tst_curlmulti.moc"
