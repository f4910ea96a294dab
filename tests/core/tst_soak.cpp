#include "fetch/PageFetcher.h"
#include "monitor/MonitorCycle.h"
#include "monitor/MonitorSession.h"
#include "monitor/SiteCheck.h"
#include "sites/SiteList.h"
#include "sites/SiteTable.h"
#include "support/HttpFixture.h"
#include "support/MonitorWaits.h"
#include "support/TestFolder.h"

#include <QFile>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <unistd.h>

namespace {
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}
} // namespace

// Hundreds of passes driven by the real pass timer over healthy, faulty and
// timing-out sites: counters stay exact and memory stays flat.
class TestSoak : public QObject
{
    Q_OBJECT
private slots:
    void manyPasses()
    {
        const int passes = qEnvironmentVariableIntValue("DUVIDAR_SOAK_PASSES") > 0
                               ? qEnvironmentVariableIntValue("DUVIDAR_SOAK_PASSES")
                               : 300;
        TestFolder folder;
        HttpFixture http;
        MonitorSession w(folder.path());
        // Long enough that a healthy page still comes in time on a loaded
        // machine under the sanitizers, short enough for hundreds of hangs.
        w.fetcher()->setRequestTimeoutMs(150);
        w.cycle()->setPacingMs(1);

        HttpRoute healthy;
        healthy.body = QByteArray(20000, 'x') + "<p>ok</p>";
        http.setRoute("/healthy", healthy);
        HttpRoute faulty;
        faulty.body = "<p>changed</p>";
        http.setRoute("/faulty", faulty);
        HttpRoute hang;
        hang.hang = true;
        http.setRoute("/hang", hang);
        HttpRoute missing;
        missing.status = 404;
        http.setRoute("/missing", missing);

        SiteTable* table = w.table();
        const QStringList paths = {"/healthy", "/faulty", "/hang", "/healthy", "/missing"};
        for (const QString& p : paths) {
            table->append(p, http.url(p), "ok");
            table->setChecked(table->count(), true);
        }
        // Row 4 has its tamper check on with the right baseline.
        table->takeBaseline(table->at(4), QString::fromUtf8(healthy.body), {});
        table->armTamper(table->at(4));

        int finished = 0;
        qint64 rssAfterWarmUp = 0;
        connect(w.cycle(), &MonitorCycle::passFinished, this, [&] {
            ++finished;
            if (finished == 20)
                rssAfterWarmUp = residentBytes();
        });
        w.passTimer()->setInterval(1);
        w.setState(MonitorState::On);
        w.passTimer()->start();
        QTRY_VERIFY_WITH_TIMEOUT(finished >= passes, passes * 2000);
        w.passTimer()->stop();
        QVERIFY(MonitorWaits::passEnded(w.cycle()));
        const qint64 rssAtEnd = residentBytes();
        qInfo("soak: %d passes, %d checks, resident %lld KiB after warm-up, %lld KiB at end",
              finished, finished * int(paths.size()), rssAfterWarmUp / 1024, rssAtEnd / 1024);

        QCOMPARE(table->at(1)->counters.normal, finished);
        QCOMPARE(table->at(4)->counters.normal, finished);
        QCOMPARE(table->at(4)->tamper, TamperState::Clean);
        QCOMPARE(table->at(2)->counters.failed, finished);
        QCOMPARE(table->at(2)->counters.alarms, finished - 1);
        QCOMPARE(table->at(3)->outcome.kind, CheckOutcome::Kind::Error);
        // A missing page is the site's fault: its own streak, an alarm from the second pass on.
        QCOMPARE(table->at(5)->outcome.kind, CheckOutcome::Kind::Fault);
        QCOMPARE(table->at(5)->counters.alarms, finished - 1);
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer keeps freed memory in quarantine, so resident memory
        // says nothing here; LeakSanitizer checks for leaks when the test ends.
        return;
#endif
        // A leak of even a page per pass would show here; the bound is loose on purpose.
        QVERIFY2(rssAtEnd - rssAfterWarmUp < 24 * 1024 * 1024,
                 qPrintable(QString::number((rssAtEnd - rssAfterWarmUp) / 1024)));
    }
};

QTEST_GUILESS_MAIN(TestSoak)
#include "tst_soak.moc"
