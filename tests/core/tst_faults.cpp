/*
 * Checks that one monitoring pass gets through sixteen failing or odd sites, each followed by a
 * healthy row. Loopback fixtures serve the misbehaving pages, and each case pairs a URL and a
 * keyword with the outcome it must end in. The cases go into the session's table in list order,
 * the cycle runs once and is waited for, and only then are the rows read back. A case's index
 * therefore gives its row, and the fixtures have to stay alive until the pass has ended.
 */
#include "fetch/PageFetcher.h"
#include "monitor/MonitorCycle.h"
#include "monitor/MonitorSession.h"
#include "sites/SiteList.h"
#include "sites/SiteTable.h"
#include "support/HttpFixture.h"
#include "support/MonitorWaits.h"
#include "support/TestFolder.h"

#include <QTcpServer>
#include <QtTest>
#include <memory>

using Kind = CheckOutcome::Kind;

// One monitoring pass over a table in which every other row is a site that
// fails in its own way and the rows between are healthy: each failure ends in
// its documented outcome in its own row, and the pass goes on to the next.
class TestFaults : public QObject
{
    Q_OBJECT

    struct Case
    {
        QString name;
        QString url;
        QString keyword;
        Kind status;
    };

private slots:
    void onePassSurvivesEveryFault()
    {
        TestFolder folder;
        HttpFixture http;
        HttpFixture selfSigned(HttpFixture::Tls::SelfSigned);
        HttpFixture expired(HttpFixture::Tls::Expired);
        MonitorSession w(folder.path());
        // The trickling page would take 40 seconds to arrive and the silent one has no end of its
        // own, so this limit is what lets the pass finish.
        w.fetcher()->setRequestTimeoutMs(1500);
        w.cycle()->setPacingMs(1);

        quint16 closedPort = 0;
        {
            // Listening without a port number lets the system pick a free one. The probe closes
            // with its block, so nothing listens there when the pass connects.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            closedPort = probe.serverPort();
        }

        HttpRoute healthy;
        healthy.body = "<p>ok</p>";
        http.setRoute("/healthy", healthy);
        selfSigned.setRoute("/", healthy);
        expired.setRoute("/", healthy);

        // The route is taken by value, so r can be cleared and refilled for the next case.
        auto route = [&](const QString& path, HttpRoute r) {
            http.setRoute(path, r);
            return http.url(path);
        };
        HttpRoute r;
        QList<Case> cases;
        // Used for each failure to get a whole, acceptable answer, not for time-outs alone.
        const Kind timeout = Kind::Error;
        cases << Case{"refused connection", QStringLiteral("http://127.0.0.1:%1/").arg(closedPort),
                      "ok", timeout};
        cases << Case{"unknown host", "http://nonexistent.invalid/", "ok", timeout};
        r = {};
        r.hang = true;
        cases << Case{"silence until the time-out", route("/hang", r), "ok", timeout};
        r = {};
        // The first byte already matches the keyword, so a check that judged a partial body would
        // wrongly succeed.
        r.body = QByteArray(40, 'o');
        r.trickleBytesPerSec = 1;
        cases << Case{"trickle of one byte a second", route("/trickle", r), "o", timeout};
        r = {};
        r.body = QByteArray(100000, 'o');
        r.resetAfterBytes = 1000;
        cases << Case{"reset mid-body", route("/reset", r), "o", timeout};
        r = {};
        r.body = "ok ok ok";
        r.invalidChunked = true;
        cases << Case{"invalid chunked encoding", route("/chunked", r), "ok", timeout};
        r = {};
        r.body = QByteArray(50000, 'k') + "ok";
        r.truncatedGzip = true;
        cases << Case{"truncated gzip body", route("/gzip", r), "ok", timeout};
        r = {};
        r.status = 302;
        r.location = "/loop";
        cases << Case{"redirect loop", route("/loop", r), "ok", timeout};
        r = {};
        r.status = 302;
        r.location = "file:///etc/passwd";
        // The keyword is one that file commonly holds, so following the redirect would show up as
        // a success.
        cases << Case{"redirect to file", route("/tofile", r), "root", timeout};
        r = {};
        r.status = 302;
        r.location = "ftp://127.0.0.1/";
        cases << Case{"redirect to ftp", route("/toftp", r), "ok", timeout};
        r = {};
        r.status = 500;
        // The keyword is on the page, yet the HTTP status decides.
        r.body = "<p>ok</p>";
        cases << Case{"500 page with the keyword", route("/500", r), "ok", Kind::Fault};
        r = {};
        r.generatedBodyBytes = PageFetcher::kMaxBodyBytes + 1;
        cases << Case{"oversized body", route("/huge", r), "a", timeout};
        cases << Case{"self-signed certificate", selfSigned.url("/"), "ok", timeout};
        cases << Case{"expired certificate", expired.url("/"), "ok", timeout};
        r = {};
        // The keyword comes before the bytes that are not UTF-8, so decoding must carry on past
        // them or keep what precedes them.
        r.body = QByteArray("<p>ok</p>\xff\xfe\xc3\x28");
        cases << Case{"invalid UTF-8", route("/bad-utf8", r), "ok", Kind::Success};
        r = {};
        cases << Case{"empty 200 response", route("/empty", r), "ok", Kind::Fault};

        SiteTable* table = w.table();
        for (const Case& c : cases) {
            table->append(c.name, c.url, c.keyword);
            // Rows count from 1, so count() is the row just appended.
            table->setChecked(table->count(), true);
            table->append("healthy", http.url("/healthy"), "ok");
            table->setChecked(table->count(), true);
        }
        w.cycle()->runPass();
        QVERIFY(MonitorWaits::passEnded(w.cycle()));

        for (int i = 0; i < cases.size(); ++i) {
            // Case 0 is in row 1 with its healthy neighbour in row 2; case 3 is in rows 7 and 8.
            const int faulty = 2 * i + 1;
            const int next = faulty + 1;
            const CheckOutcome& outcome = table->at(faulty)->outcome;
            QVERIFY2(outcome.kind == cases.at(i).status,
                     qPrintable(cases.at(i).name + ": " + QString::number(int(outcome.kind)) +
                                " HTTP " + QString::number(outcome.httpStatus) + " " +
                                outcome.errorReason));
            QCOMPARE(table->at(next)->outcome.kind, Kind::Success);
            QCOMPARE(table->at(next)->counters.normal, 1);
            // Healthy rows in between keep the error streak from reaching the alarm.
            QCOMPARE(table->at(faulty)->counters.alarms, 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestFaults)
#include "tst_faults.moc"
