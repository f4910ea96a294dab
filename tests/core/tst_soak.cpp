#include "SiteTableModel.h"
#include "fetch/PageFetcher.h"
#include "monitor/MonitorCycle.h"
#include "monitor/MonitorSession.h"
#include "monitor/SiteCheck.h"
#include "sites/SiteList.h"
#include "support/HttpFixture.h"
#include "support/TestFolder.h"

#include <QFile>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <unistd.h>

using M = SiteTableModel;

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
        w.fetcher()->setRequestTimeoutMs(60);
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

        SiteTableModel model(w.table());
        SiteTableModel* m = &model;
        const QStringList paths = {"/healthy", "/faulty", "/hang", "/healthy", "/missing"};
        for (const QString& p : paths) {
            m->table()->append(p, http.url(p), "ok");
            m->setChecked(m->siteCount(), true);
        }
        // Row 4 has its tamper check on with the right baseline.
        m->table()->at(4)->evidence.setBaseline(QString::fromUtf8(healthy.body), {});
        m->table()->at(4)->tamper = TamperState::Armed;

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
        const qint64 rssAtEnd = residentBytes();
        qInfo("soak: %d passes, %d checks, resident %lld KiB after warm-up, %lld KiB at end",
              finished, finished * int(paths.size()), rssAfterWarmUp / 1024, rssAtEnd / 1024);

        QCOMPARE(m->cellText(1, M::ColNormal), QString::number(finished));
        QCOMPARE(m->cellText(4, M::ColNormal), QString::number(finished));
        QCOMPARE(m->cellText(4, M::ColTamper), QStringLiteral("正常"));
        QCOMPARE(m->cellText(2, M::ColErrors), QString::number(finished));
        QCOMPARE(m->cellText(2, M::ColAlarms), QString::number(finished - 1));
        QCOMPARE(m->cellText(3, M::ColStatus), QStringLiteral("超时"));
        // A missing page is the site's fault: its own streak, an alarm from the second pass on.
        QCOMPARE(m->cellText(5, M::ColStatus), QStringLiteral("故障"));
        QCOMPARE(m->cellText(5, M::ColAlarms), QString::number(finished - 1));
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
