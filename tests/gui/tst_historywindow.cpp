// The history as the operator sees it: the history window with its figures,
// the report of every site, the CSV files (read back by Python's csv
// module), the command-line export, the status cell's tip and the message
// when the history cannot be kept.

#include "HistoryUi.h"
#include "HistoryWindow.h"
#include "MainWindow.h"
#include "MessageBox.h"
#include "ModelCells.h"
#include "ResponseChart.h"
#include "SiteTableModel.h"
#include "UptimeBar.h"
#include "UptimeReportWindow.h"
#include "history/HistoryStore.h"
#include "history/HistoryTime.h"
#include "history/SqliteConnection.h"
#include "monitor/MonitorSession.h"
#include "sites/SiteFile.h"
#include "sites/SiteTable.h"
#include "support/TestFolder.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

using namespace HistoryTime;

namespace {
// Time between two checks. 1,320 checks span 1,319 × 65.5 s = 86,394.5 s; as the newest is 1 s
// old, the oldest is 86,395.5 s old, 4.5 s inside a day of 86,400 s. A longer step would push it
// out and change the expected counts.
constexpr qint64 kPassMs = 65500;
// The comma and the double quotes force CSV quoting, and the inner quotes must be doubled. An
// export that leaves this out shifts the columns or changes the name.
const QString kTrickyName = QStringLiteral("新闻中心, \"总部\"");

// A failed check has no HTTP status and no time, but a reason. For a success the time follows from
// the moment: checks one step apart have quotients one apart, and a quotient of 1234 gives 100 +
// 34 = 134 ms.
CheckFinished check(SiteId site, qint64 atMs, bool up)
{
    CheckFinished event;
    event.site = site;
    event.at = QDateTime::fromMSecsSinceEpoch(atMs);
    event.kind = up ? CheckOutcome::Kind::Success : CheckOutcome::Kind::Error;
    event.httpStatus = up ? 200 : 0;
    event.keywordFound = up;
    event.reason = up ? QString() : QStringLiteral("连接被拒绝");
    // 100 to 149 ms over any 50 checks in a row, whatever the hour of the run.
    event.times.totalMs = up ? 100 + (atMs / kPassMs) % 50 : 0;
    return event;
}

// A day of checks of `site` ending now, `failures` of them failed, and the
// same day's checks 3, 10 and 60 days ago.
void recordDays(HistoryStore& store, SiteId site, qint64 now, int failures)
{
    for (qint64 ago : {qint64(0), 3 * kDayMs, 10 * kDayMs, 60 * kDayMs}) {
        // k counts back from the end of the day, so the failures are its newest checks. With
        // failures = 1 just k = 0 fails, which leaves 1,319 of 1,320, or 99.924%.
        for (int k = 1319; k >= 0; --k)
            store.recordCheck(check(site, now - ago - 1000 - k * kPassMs, k >= failures));
    }
}

// Python's own reading of a CSV file, as rows of strings.
QList<QStringList> readByPython(const QString& path)
{
    QProcess python;
    // utf-8-sig drops the byte order mark and newline='' leaves line ends to the csv module.
    // json.dumps escapes non-ASCII characters, so the encoding of the pipe does not matter.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv, json, sys\n"
                                 "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
                                 "    print(json.dumps(list(csv.reader(f))))\n"),
                  path});
    python.waitForFinished(30000);
    QList<QStringList> rows;
    // If python3 is missing or fails, the output is no JSON and the result is an empty list.
    // Callers therefore check the number of rows before they index them.
    const QJsonArray array = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    for (const QJsonValue& row : array) {
        QStringList values;
        for (const QJsonValue& value : row.toArray())
            values.append(value.toString());
        rows.append(values);
    }
    return rows;
}

bool waitReady(HistoryStore& store)
{
    // The spy exists before the status is read. It waits for one change, so a store that turns to
    // another status than Ready gives false without using up the 10 seconds.
    QSignalSpy spy(&store, &HistoryStore::statusChanged);
    return store.status() == HistoryStatus::Ready ||
           (spy.wait(10000) && store.status() == HistoryStatus::Ready);
}
} // namespace

class TestHistoryWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Dates depend on the local zone, and this one has no summer time, so the days used here
        // have 24 hours. QtTest runs initTestCase before the data functions, which already work
        // out today's date.
        qputenv("TZ", "Asia/Shanghai");
        tzset();
        // Message texts are collected in a list, so that no box has to wait for a click.
        MessageBox::setHandler([this](const QString& text) { m_messages << text; });
    }

    void windowShowsFigures()
    {
        QTemporaryDir folder;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        HistoryStore store;
        store.open(folder.path());
        QVERIFY(waitReady(store));
        recordDays(store, 7, now, 1);
        SiteStateChange down;
        down.site = 7;
        down.at = QDateTime::fromMSecsSinceEpoch(now - 5 * kHourMs);
        down.to = SiteHealth::Down;
        down.reason = QStringLiteral("连接被拒绝");
        store.recordStateChange(down);
        SiteStateChange up = down;
        // 131 s after the site went down makes 2 min 11 s, the length expected in the outage list.
        // The reason shown there has to come from the first change, as this one's is cleared.
        up.at = down.at.addSecs(131);
        up.from = SiteHealth::Down;
        up.to = SiteHealth::Up;
        up.reason.clear();
        store.recordStateChange(up);
        TamperChangeFound tamper;
        tamper.site = 7;
        tamper.at = QDateTime::fromMSecsSinceEpoch(now - kHourMs);
        tamper.summary = QStringLiteral("新增 2 行");
        tamper.firstSuspicious = QStringLiteral("第 4 行：隐藏的框架");
        store.recordTamperChange(tamper);
        // The window gets the path of the file and not the store, so records still waiting in the
        // store must be written before it reads.
        store.flush();

        HistoryWindow window(store.path(), 7, kTrickyName, QStringLiteral("http://127.0.0.1/"));
        // The window lives on the stack, so it must not delete itself when it closes.
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        QSignalSpy loaded(&window, &HistoryWindow::loaded);
        // Uses the same now as the recorded checks. A reading taken later could leave the oldest
        // check outside the day, which has just 4.5 s to spare.
        window.reload(now);
        window.show();
        // Waits for two readings, so that none is still on its way to replace the figures while
        // they are compared.
        while (loaded.count() < 2)
            QVERIFY(loaded.wait(10000));
        QCOMPARE(window.objectName(), QStringLiteral("HistoryWindow"));
        QCOMPARE(window.uptimeText(HistoryWindow::Day), QStringLiteral("99.924%"));
        // Days of 1,320 checks, one failure each, in every tier.
        QCOMPARE(window.uptimeText(HistoryWindow::Week), QStringLiteral("99.924%"));
        // The month takes in three recorded days and the year four. 3 failures in 3,960 checks and
        // 4 in 5,280 are the same share as 1 in 1,320.
        QCOMPARE(window.uptimeText(HistoryWindow::Month), QStringLiteral("99.924%"));
        QCOMPARE(window.uptimeText(HistoryWindow::Year), QStringLiteral("99.924%"));
        QCOMPARE(window.chart()->pointCount(), 1320);
        QVERIFY(window.chart()->scaleMaxMs() >= 149);
        window.chartRange()->setCurrentIndex(2);
        // Three recorded days of 24 hours make at least 72 hourly points. There can be more, since
        // a day that ends at an odd minute touches 25 clock hours.
        QVERIFY(window.chart()->pointCount() >= 3 * 24);
        QCOMPARE(window.uptimeBar()->dayCount(), HistoryWindow::kBarDays);
        QVERIFY(window.uptimeBar()
                    ->dayToolTip(HistoryWindow::kBarDays - 1)
                    .contains(QStringLiteral("次检查")));
        QCOMPARE(window.outageList()->topLevelItemCount(), 1);
        QCOMPARE(window.outageList()->topLevelItem(0)->text(2), QStringLiteral("2 分 11 秒"));
        QCOMPARE(window.outageList()->topLevelItem(0)->text(4), QStringLiteral("连接被拒绝"));
        QCOMPARE(window.tamperList()->topLevelItemCount(), 1);
        QCOMPARE(window.tamperList()->topLevelItem(0)->text(2), tamper.firstSuspicious);
        QVERIFY(!window.grab().isNull());

        // "导出CSV…": the bar's days, read back as Python reads them.
        const QString csv = QDir(folder.path()).filePath(QStringLiteral("site.csv"));
        QVERIFY(window.exportCsv(csv));
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().startsWith("\xEF\xBB\xBF"));
        const QList<QStringList> rows = readByPython(csv);
        QVERIFY(rows.size() >= 4);
        QCOMPARE(rows[0][0], QStringLiteral("日期"));
        // A recorded day usually falls on two dates, so the number of rows depends on the hour of
        // the run. The sum does not: 4 × 1,320 = 5,280.
        qint64 checks = 0;
        for (int r = 1; r < rows.size(); ++r) {
            QCOMPARE(rows[r][2], kTrickyName);
            checks += rows[r][4].toLongLong();
        }
        QCOMPARE(checks, 4 * 1320);
    }

    void reportSortsAndExports()
    {
        QTemporaryDir folder;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        HistoryStore store;
        store.open(folder.path());
        QVERIFY(waitReady(store));
        SiteTable table;
        const QStringList names = {kTrickyName, QStringLiteral("产品中心"), QStringLiteral("论坛")};
        // Out of 1,320 checks a day these give 99.924%, 96.212% and 100%, three different values,
        // so the order after sorting is certain.
        const QList<int> failures = {1, 50, 0};
        for (int i = 0; i < 3; ++i) {
            table
                .append(names[i], QStringLiteral("http://127.0.0.1/%1").arg(i), QStringLiteral("k"))
                ->id = 100 + i;
            recordDays(store, 100 + i, now, failures[i]);
        }
        // No change back to Up follows, so an outage that is still open has to be counted: column
        // 5 reads 1 for this site.
        SiteStateChange down;
        down.site = 101;
        down.at = QDateTime::fromMSecsSinceEpoch(now - 2 * kDayMs);
        down.to = SiteHealth::Down;
        down.reason = QStringLiteral("超时");
        store.recordStateChange(down);
        store.flush();

        UptimeReportWindow window(store.path(), &table);
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        QCOMPARE(window.objectName(), QStringLiteral("UptimeReportWindow"));
        // These seven dates hold the recorded day that ends now and the one of three days ago, so
        // each site has 2 × 1,320 = 2,640 checks.
        window.setPeriod(QDate::currentDate().addDays(-6), QDate::currentDate());
        window.reload(now);
        // Made after the reload: whenever the window's own first reading
        // comes back, only ours is shown.
        QSignalSpy loaded(&window, &UptimeReportWindow::loaded);
        window.show();
        QVERIFY(loaded.wait(10000));
        // Sorting has to go by the number behind the text: as strings, 100.000% would come before
        // 96.212%.
        window.view()->sortByColumn(2, Qt::AscendingOrder);
        QList<QStringList> rows = window.rows();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0][0], QStringLiteral("产品中心"));
        QCOMPARE(rows[0][5], QStringLiteral("1"));
        QCOMPARE(rows[2][0], QStringLiteral("论坛"));
        QCOMPARE(rows[2][2], QStringLiteral("100.000%"));
        window.view()->sortByColumn(3, Qt::DescendingOrder);
        QCOMPARE(window.rows()[0][3], QStringLiteral("2640"));

        const QString csv = QDir(folder.path()).filePath(QStringLiteral("report.csv"));
        QVERIFY(window.exportCsv(csv));
        rows = readByPython(csv);
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows[0], window.header());
        // The file has the rows in the order shown after the last sort, not in the order of the
        // site table.
        QCOMPARE(rows.mid(1), window.rows());
        QVERIFY(rows.mid(1).contains(window.rows()[0]));
        bool tricky = false;
        for (const QStringList& row : rows)
            tricky = tricky || row[0] == kTrickyName;
        QVERIFY(tricky);
    }

    void commandLineExport_data()
    {
        QTest::addColumn<QStringList>("dates");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("checks");
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        // The recorded day that ended three days ago began on the date four days back, so the
        // range has to start there to hold both days whole.
        QTest::newRow("the last 5 days")
            << QStringList{QDate::currentDate().addDays(-4).toString(Qt::ISODate), today} << 0
            << 2 * 1320;
        QTest::newRow("two days 60 days ago")
            << QStringList{QDate::currentDate().addDays(-61).toString(Qt::ISODate),
                           QDate::currentDate().addDays(-60).toString(Qt::ISODate)}
            << 0 << 1320;
        // A first date after the last one is a usage error. The -1 is not compared, because the
        // test returns once a non-zero exit code has been checked.
        QTest::newRow("backwards") << QStringList{today, QStringLiteral("2020-01-01")} << 2 << -1;
        QTest::newRow("not a date") << QStringList{QStringLiteral("昨天"), today} << 2 << -1;
    }

    void commandLineExport()
    {
        QFETCH(QStringList, dates);
        QFETCH(int, exitCode);
        QFETCH(int, checks);
        TestFolder folder;
        folder.writeWebIni(SiteFile::serialize(
            {kTrickyName, QStringLiteral("http://127.0.0.1/"), QStringLiteral("k")}));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        {
            // There is no flush() here. Leaving the block destroys the store, which has to write
            // what it still holds before the program reads the same folder.
            HistoryStore store;
            store.open(folder.path());
            QVERIFY(waitReady(store));
            recordDays(store, 5, now, 1);
        }
        QProcess program;
        program.start(QStringLiteral(DUVIDAR_EXECUTABLE),
                      QStringList{QStringLiteral("--export-history")} + dates +
                          QStringList{QStringLiteral("--folder"), folder.path()});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), exitCode);
        if (exitCode != 0)
            return;
        const QByteArray output = program.readAllStandardOutput();
        QVERIFY(output.startsWith("\xEF\xBB\xBF"));
        // readByPython() takes a path, so the bytes from stdout go into a file unchanged, byte
        // order mark included.
        const QString csv = QDir(folder.path()).filePath(QStringLiteral("out.csv"));
        QFile file(csv);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(output);
        file.close();
        const QList<QStringList> rows = readByPython(csv);
        QVERIFY(rows.size() >= 2);
        QCOMPARE(rows[0][0], QStringLiteral("日期"));
        qint64 total = 0;
        for (int r = 1; r < rows.size(); ++r) {
            QCOMPARE(rows[r][1], QStringLiteral("5"));
            total += rows[r][4].toLongLong();
        }
        QCOMPARE(total, checks);
    }

    void mainWindowOffersHistory()
    {
        TestFolder folder;
        folder.writeWebIni(
            SiteFile::serialize({QStringLiteral("新闻中心"), QStringLiteral("http://127.0.0.1/"),
                                 QStringLiteral("k")}));
        MainWindow form(folder.path());
        // The table counts from 1 and the list's model from 0: at(1), row 1 of the tip and
        // index(0, ...) below all mean the one site in web.ini. The id links it to the checks
        // recorded under 9.
        form.session()->table()->at(1)->id = 9;
        HistoryStore store;
        HistoryUi ui(&form, &store);
        store.open(folder.path());
        QVERIFY(waitReady(store));
        recordDays(store, 9, QDateTime::currentMSecsSinceEpoch(), 1);
        store.flush();
        // The figures are read off the UI thread; ask until the new ones come.
        QTRY_VERIFY_WITH_TIMEOUT((ui.refreshDayUptime(), ui.dayUptime(9).checks == 1320), 10000);
        QVERIFY(cellToolTip(*form.model(), 1, SiteTableModel::ColStatus)
                    .endsWith(QStringLiteral("24小时可用率：99.924%")));

        auto* list = form.findChild<QTreeView*>(QStringLiteral("ListView1"));
        const QModelIndex status = list->model()->index(0, SiteTableModel::ColStatus);
        // The signal is emitted directly, since the form is not shown here and a real double click
        // would need its layout.
        emit list->doubleClicked(status);
        HistoryWindow* window = ui.historyWindow(9);
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QVERIFY(form.rowMenu()->findChild<QAction*>(QStringLiteral("viewHistory")));
        QVERIFY(ui.openReportWindow());
        QCOMPARE(ui.reportWindow()->objectName(), QStringLiteral("UptimeReportWindow"));
    }

    void statusBarTellsWhenDisabled()
    {
        TestFolder folder;
        {
            // A file of a newer program: left alone, history off for the run.
            SqliteConnection db;
            // The connection closes at the end of the block, before the store opens the same file.
            // user_version is a number that SQLite keeps for the application, here set above what
            // the program knows.
            QVERIFY(db.open(QDir(folder.path()).filePath(QStringLiteral("history.sqlite")), false));
            QVERIFY(db.exec("PRAGMA user_version = 9"));
        }
        MainWindow form(folder.path());
        HistoryStore store;
        HistoryUi ui(&form, &store);
        // Made before open(), so that the change of status cannot be missed.
        QSignalSpy spy(&store, &HistoryStore::statusChanged);
        store.open(folder.path());
        QVERIFY(spy.wait(10000));
        auto* bar = form.findChild<QStatusBar*>(QStringLiteral("StatusBar1"));
        QVERIFY(bar->currentMessage().contains(QStringLiteral("较新版本")));
        QVERIFY(bar->currentMessage().contains(QStringLiteral("监控照常进行")));
        // The action stays in the menu and is just disabled, so findChild() must still return it.
        QVERIFY(!form.rowMenu()->findChild<QAction*>(QStringLiteral("viewHistory"))->isEnabled());
        // Recording goes on without complaint.
        store.recordCheck(check(1, QDateTime::currentMSecsSinceEpoch(), true));
        store.flush();
    }

private:
    QStringList m_messages;
};

QTEST_MAIN(TestHistoryWindow)
#include "tst_historywindow.moc"
