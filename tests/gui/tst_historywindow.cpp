// The history as the operator sees it: the history window with its figures,
// the report of every site, the CSV files (read back by Python's csv
// module), the command-line export, the status cell's tip, the notice when
// the history cannot be kept, and one check's verdict as the history, the
// report and the metrics read it.

#include "CsvSaveDialog.h"
#include "HistoryText.h"
#include "HistoryUi.h"
#include "HistoryWindow.h"
#include "MainWindow.h"
#include "MessageBox.h"
#include "ModelCells.h"
#include "ResponseChart.h"
#include "SiteTableModel.h"
#include "UptimeBar.h"
#include "UptimeReportWindow.h"
#include "events/SiteEvents.h"
#include "history/HistoryReader.h"
#include "history/HistoryStore.h"
#include "history/HistoryTime.h"
#include "history/SqliteConnection.h"
#include "metrics/SiteMetrics.h"
#include "monitor/MonitorSession.h"
#include "sites/SiteFile.h"
#include "sites/SiteTable.h"
#include "support/TestFolder.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <memory>

using namespace HistoryTime;

namespace {
// The distance between recorded checks. 1,320 of them span 1,319 × 65,500 = 86,394,500 ms, which
// just fits into a day of 86,400,000 ms.
constexpr qint64 kPassMs = 65500;
// The comma and the quotation marks force a CSV writer to put the field in quotes and double the
// inner ones; a writer that merely joins texts with commas would break the row.
const QString kTrickyName = QStringLiteral("新闻中心, \"总部\"");

// Builds the event a finished check would send. A failed one has status 0, no keyword and time 0,
// as when the connection was refused.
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
    // Four separate days are recorded, so short periods and long ones each find something: up to a
    // week covers the first two, a month the first three and a year all four.
    for (qint64 ago : {qint64(0), 3 * kDayMs, 10 * kDayMs, 60 * kDayMs}) {
        // k counts down, so each day is recorded from its oldest check to its newest. A check is
        // up while k >= failures, which makes the newest ones fail: with failures = 1 it is the
        // single check one second before the end.
        for (int k = 1319; k >= 0; --k)
            store.recordCheck(check(site, now - ago - 1000 - k * kPassMs, k >= failures));
    }
}

// Python's own reading of a CSV file, as rows of strings.
QList<QStringList> readByPython(const QString& path)
{
    // An independent reader shows whether the file is valid CSV, not just whether the program can
    // read its own output. The utf-8-sig encoding drops the byte order mark, and newline='' leaves
    // line ends to the csv module, as Python requires.
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv, json, sys\n"
                                 "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
                                 "    print(json.dumps(list(csv.reader(f))))\n"),
                  path});
    python.waitForFinished(30000);
    QList<QStringList> rows;
    // If Python is missing or fails, its output is empty, the array is empty and so is the result.
    // The callers' row counts then fail instead of a wrong reading passing.
    const QJsonArray array = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    for (const QJsonValue& row : array) {
        QStringList values;
        for (const QJsonValue& value : row.toArray())
            values.append(value.toString());
        rows.append(values);
    }
    return rows;
}

// Waits until the store can record. The spy exists before the status is read, so a change in
// between is not lost; if the store is ready already, nothing is waited for. Just one status
// change is awaited, so a store that reports something other than Ready gives false.
bool waitReady(HistoryStore& store)
{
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
        // Figures are grouped by local calendar day, so a fixed zone makes the day boundaries the
        // same on every machine. tzset() makes the C library take up the new value, before any
        // test works with dates.
        qputenv("TZ", "Asia/Shanghai");
        tzset();
        MessageBox::setHandler([this](const QString& text) { m_messages << text; });
    }

    void windowShowsFigures()
    {
        QTemporaryDir folder;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        HistoryStore store;
        store.open(folder.path());
        QVERIFY(waitReady(store));
        // One failure in each recorded day of 1,320 checks gives every period the same share of
        // successes, whichever of the days it covers.
        recordDays(store, 7, now, 1);
        // An outage is recorded as two state changes, one down and one up 131 seconds later. The
        // window has to join them into a single row with a duration of 2 minutes 11 seconds.
        SiteStateChange down;
        down.site = 7;
        down.at = QDateTime::fromMSecsSinceEpoch(now - 5 * kHourMs);
        down.to = SiteHealth::Down;
        down.reason = QStringLiteral("连接被拒绝");
        store.recordStateChange(down);
        // Copying keeps the site and the other fields; the states and the reason are then set for
        // the recovery, and the reason is cleared so that the outage's text can only come from its
        // beginning.
        SiteStateChange up = down;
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
        // The window reads the file by its path and knows nothing of this store, so what is still
        // waiting in memory has to be on disk before the window opens.
        store.flush();

        HistoryWindow window(store.path(), 7, kTrickyName, QStringLiteral("http://127.0.0.1/"));
        // The window lives on the stack. With the attribute left on, closing it would make Qt
        // delete an object that was not made with new.
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        QSignalSpy loaded(&window, &HistoryWindow::loaded);
        window.reload(now);
        window.show();
        // The reload asked for above comes on top of the window's own first reading, so two loaded
        // signals are awaited before any figure is compared.
        while (loaded.count() < 2)
            QVERIFY(loaded.wait(10000));
        QCOMPARE(window.objectName(), QStringLiteral("HistoryWindow"));
        // 1,319 of 1,320 checks succeeded, which is 99.9242 percent and shows as 99.924%.
        QCOMPARE(window.uptimeText(HistoryWindow::Day), QStringLiteral("99.924%"));
        // Days of 1,320 checks, one failure each, in every tier.
        QCOMPARE(window.uptimeText(HistoryWindow::Week), QStringLiteral("99.924%"));
        QCOMPARE(window.uptimeText(HistoryWindow::Month), QStringLiteral("99.924%"));
        QCOMPARE(window.uptimeText(HistoryWindow::Year), QStringLiteral("99.924%"));
        // Every check of the last day has its own point, the failed one included.
        QCOMPARE(window.chart()->pointCount(), 1320);
        QVERIFY(window.chart()->scaleMaxMs() >= 149);
        // The longer range has to reach back over three of the recorded days. With a point for
        // each hour that is at least 3 × 24 = 72 points; the exact number depends on the hour at
        // which the test runs.
        window.chartRange()->setCurrentIndex(2);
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
        // grab() paints the whole window into a pixmap, so the drawing code of the chart and the
        // bar runs at least once with real figures.
        QVERIFY(!window.grab().isNull());

        // "导出CSV…": the bar's days, read back as Python reads them.
        const QString csv = QDir(folder.path()).filePath(QStringLiteral("site.csv"));
        QVERIFY(window.exportCsv(csv));
        // The first three bytes are checked on the raw file, because readByPython() strips them.
        // They mark the text as UTF-8, without which some spreadsheet programs garble Chinese.
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().startsWith("\xEF\xBB\xBF"));
        const QList<QStringList> rows = readByPython(csv);
        // A recorded day of 24 hours usually falls on two calendar dates, so the number of rows
        // varies with the hour of the run. A lower bound is checked here and the checks themselves
        // are summed below.
        QVERIFY(rows.size() >= 4);
        QCOMPARE(rows[0][0], QStringLiteral("日期"));
        QCOMPARE(rows[0].mid(11),
                 (QStringList{QStringLiteral("无法访问次数"), QStringLiteral("内容异常次数")}));
        qint64 checks = 0;
        for (int r = 1; r < rows.size(); ++r) {
            QCOMPARE(rows[r][2], kTrickyName);
            // Column 4 holds the day's checks and column 6 its failures; the latter must all
            // reappear in column 11 as unreachable.
            checks += rows[r][4].toLongLong();
            // The failures were refused connections: unreachable, none for the content.
            QCOMPARE(rows[r][11], rows[r][6]);
            QCOMPARE(rows[r][12], QStringLiteral("0"));
        }
        // All four recorded days have to be in the file, 5,280 checks in total, so the exported
        // days reach back at least to the one 60 days ago.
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
        // Three different failure counts give three different uptimes, so the order after sorting
        // by uptime is fixed: 50 failures first, then 1, then 0.
        const QList<int> failures = {1, 50, 0};
        for (int i = 0; i < 3; ++i) {
            // The ids 100 to 102 are set explicitly, since the history knows a site by its id and
            // the report has to find the name for it in this table.
            table.append(names[i], QStringLiteral("http://127.0.0.1/%1").arg(i),
                         QStringLiteral("k"), 100 + i);
            recordDays(store, 100 + i, now, failures[i]);
        }
        // Site 101 goes down and no recovery is recorded. An outage that has not ended must still
        // count, as the 1 in column 8 below shows.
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
        // Today and the six days before it take in the records of the last day and of 3 days ago,
        // 2 × 1,320 = 2,640 checks per site. Those of 10 and 60 days ago lie outside.
        window.setPeriod(QDate::currentDate().addDays(-6), QDate::currentDate());
        window.reload(now);
        // Made after the reload: whenever the window's own first reading
        // comes back, only ours is shown.
        QSignalSpy loaded(&window, &UptimeReportWindow::loaded);
        window.show();
        QVERIFY(loaded.wait(10000));
        // Ascending uptime puts the worst site on top, the order in which an operator looks for
        // trouble. rows() is expected to follow the order shown, not the order of the table.
        window.view()->sortByColumn(2, Qt::AscendingOrder);
        QList<QStringList> rows = window.rows();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0][0], QStringLiteral("产品中心"));
        QCOMPARE(rows[0][8], QStringLiteral("1"));
        QCOMPARE(rows[2][0], QStringLiteral("论坛"));
        QCOMPARE(rows[2][2], QStringLiteral("100.000%"));
        // All three sites have the same number of checks, so this tells nothing about their order;
        // what matters is that the top row shows 2640 whichever site it is.
        window.view()->sortByColumn(3, Qt::DescendingOrder);
        QCOMPARE(window.rows()[0][3], QStringLiteral("2640"));

        const QString csv = QDir(folder.path()).filePath(QStringLiteral("report.csv"));
        QVERIFY(window.exportCsv(csv));
        rows = readByPython(csv);
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows[0], window.header());
        // The file is written while the view is sorted by another column, so equal lists mean that
        // the export keeps the order on the screen.
        QCOMPARE(rows.mid(1), window.rows());
        QVERIFY(rows.mid(1).contains(window.rows()[0]));
        // The name with the comma and quotation marks has to come back from Python unchanged and
        // still as one field.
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
        // These dates cover the last recorded day and the one 3 days ago, whose oldest checks fall
        // on the date 4 days back, hence two times 1,320.
        QTest::newRow("the last 5 days")
            << QStringList{QDate::currentDate().addDays(-4).toString(Qt::ISODate), today} << 0
            << 2 * 1320;
        // The records of 60 days ago run from 61 to 60 days before now, so both dates are needed
        // to hold all 1,320 of them.
        QTest::newRow("two days 60 days ago")
            << QStringList{QDate::currentDate().addDays(-61).toString(Qt::ISODate),
                           QDate::currentDate().addDays(-60).toString(Qt::ISODate)}
            << 0 << 1320;
        // The -1 is never compared: for a wrong period the test ends after the exit code.
        QTest::newRow("backwards") << QStringList{today, QStringLiteral("2020-01-01")} << 2 << -1;
        QTest::newRow("not a date") << QStringList{QStringLiteral("昨天"), today} << 2 << -1;
        // A file the previous version left, before the program itself ran again.
        QTest::newRow("a file of version 2")
            << QStringList{QStringLiteral("--version-2"),
                           QDate::currentDate().addDays(-4).toString(Qt::ISODate), today}
            << 0 << 2 * 1320;
        // A folder that has kept no history yet: the header, no rows.
        QTest::newRow("no history yet")
            << QStringList{QStringLiteral("--no-history"),
                           QDate::currentDate().addDays(-4).toString(Qt::ISODate), today}
            << 0 << 0;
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
        // --no-history and --version-2 are marks for this test, not options of the program. Each
        // is taken off the list before the dates are passed on.
        if (dates.value(0) == QLatin1String("--no-history")) {
            dates.removeFirst();
        } else {
            {
                // The store lives in its own block, so it is destroyed before the file is altered
                // or the program opens it.
                HistoryStore store;
                store.open(folder.path());
                QVERIFY(waitReady(store));
                recordDays(store, 5, now, 1);
            }
            if (dates.value(0) == QLatin1String("--version-2")) {
                dates.removeFirst();
                // The file just recorded is turned back into one of the older layout by dropping
                // the newer columns and setting the version number. All its checks stay, so the
                // export must still find 2 × 1,320.
                SqliteConnection db;
                QVERIFY(
                    db.open(QDir(folder.path()).filePath(QStringLiteral("history.sqlite")), false));
                // A file of version 2 had neither content failures nor slow checks.
                QVERIFY2(db.exec("ALTER TABLE hourly DROP COLUMN content_downs;"
                                 "ALTER TABLE daily DROP COLUMN content_downs;"
                                 "ALTER TABLE hourly DROP COLUMN slows;"
                                 "ALTER TABLE daily DROP COLUMN slows;"
                                 "ALTER TABLE alerts DROP COLUMN kind;"
                                 "PRAGMA user_version = 2;"),
                         qPrintable(db.lastError()));
            }
        }
        // The real program is run, so the parsing of the dates, the handling of the file and the
        // output to stdout are tested together.
        QProcess program;
        program.start(QStringLiteral(DUVIDAR_EXECUTABLE),
                      QStringList{QStringLiteral("--export-history")} + dates +
                          QStringList{QStringLiteral("--folder"), folder.path()});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), exitCode);
        if (exitCode != 0)
            return;
        // The output is taken as raw bytes and stored unchanged, so Python sees exactly what a
        // user redirecting stdout to a file would have. The file is closed before that so that
        // nothing stays in Qt's buffer.
        const QByteArray output = program.readAllStandardOutput();
        QVERIFY(output.startsWith("\xEF\xBB\xBF"));
        const QString csv = QDir(folder.path()).filePath(QStringLiteral("out.csv"));
        QFile file(csv);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(output);
        file.close();
        const QList<QStringList> rows = readByPython(csv);
        // With checks expected there must be the header and at least one day; with none, the
        // header alone is enough.
        QVERIFY(rows.size() >= (checks > 0 ? 2 : 1));
        QCOMPARE(rows[0][0], QStringLiteral("日期"));
        if (checks == 0) {
            QCOMPARE(rows.size(), 1);
            // Exporting makes no history file.
            QVERIFY(
                !QFileInfo::exists(QDir(folder.path()).filePath(QStringLiteral("history.sqlite"))));
        }
        qint64 total = 0;
        for (int r = 1; r < rows.size(); ++r) {
            // Column 1 is the site's id, and 5 is the id under which recordDays() stored the
            // checks.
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
        // The site gets the id 9 by hand so that it matches the checks recorded below; with
        // another id its tip and its history window would show nothing.
        form.session()->table()->setId(form.session()->table()->at(1), 9);
        HistoryStore store;
        // The HistoryUi is connected to the store before the store is opened, so it does not miss
        // the change to Ready.
        HistoryUi ui(&form, &store);
        store.open(folder.path());
        QVERIFY(waitReady(store));
        recordDays(store, 9, QDateTime::currentMSecsSinceEpoch(), 1);
        store.flush();
        // The figures are read off the UI thread; ask until the new ones come.
        QTRY_VERIFY_WITH_TIMEOUT((ui.refreshDayUptime(), ui.dayUptime(9).checks == 1320), 10000);
        // The uptime stands at the end of the tip, after whatever the cell tells besides. It
        // counts the last 24 hours alone, one failure in 1,320 checks.
        QVERIFY(cellToolTip(*form.model(), 1, SiteTableModel::ColStatus)
                    .endsWith(QStringLiteral("24小时可用率：99.924%")));

        auto* list = form.findChild<QTreeView*>(QStringLiteral("ListView1"));
        const QModelIndex status = list->model()->index(0, SiteTableModel::ColStatus);
        // The signal is emitted directly for the status cell of row 0, which is site 9. What the
        // connected code does with the double click is tested, not the mouse handling of the view.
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
            // Opening the connection creates the file. Version 9 in a database without tables is
            // enough, because the version number is what marks the file as newer.
            QVERIFY(db.open(QDir(folder.path()).filePath(QStringLiteral("history.sqlite")), false));
            QVERIFY(db.exec("PRAGMA user_version = 9"));
        }
        MainWindow form(folder.path());
        HistoryStore store;
        HistoryUi ui(&form, &store);
        // The spy is made before open(), since the status can change as soon as the store starts
        // to look at the file.
        QSignalSpy spy(&store, &HistoryStore::statusChanged);
        store.open(folder.path());
        QVERIFY(spy.wait(10000));
        auto* bar = form.findChild<QStatusBar*>(QStringLiteral("StatusBar1"));
        QVERIFY(bar->currentMessage().contains(QStringLiteral("较新版本")));
        QVERIFY(bar->currentMessage().contains(QStringLiteral("监控照常进行")));
        // The menu entry stays in place but cannot be chosen while there is no history to show.
        QVERIFY(!form.rowMenu()->findChild<QAction*>(QStringLiteral("viewHistory"))->isEnabled());
        // Recording goes on without complaint.
        store.recordCheck(check(1, QDateTime::currentMSecsSinceEpoch(), true));
        // flush() has to return even though nothing can be written; if it waited for a write, the
        // test would hang here.
        store.flush();
    }

    // Each kind of outcome of one check, as the history (raw, hourly and
    // daily), the report and the metrics count it: up only when the check
    // succeeded, as the main window shows it; a page without its keyword or
    // changed is down for its content, no answer or an HTTP error status
    // down as unreachable; maintenance counts as a check, neither up nor
    // down; a baseline snapshot is no check anywhere.
    void oneVerdictEverywhere_data()
    {
        // The enums are passed as int and cast back to their types in the test. The counts come in
        // the order checks, ups, unreachable, content.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<int>("failure");
        QTest::addColumn<bool>("keyword");
        QTest::addColumn<int>("tamper");
        QTest::addColumn<bool>("maintenance");
        QTest::addColumn<bool>("snapshot");
        // checks, ups, unreachable, content; the report's 可用率; the metrics' result and reason.
        QTest::addColumn<QList<int>>("counts");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<QByteArray>("metric");

        const int success = int(CheckOutcome::Kind::Success);
        const int fault = int(CheckOutcome::Kind::Fault);
        const int error = int(CheckOutcome::Kind::Error);
        const int unchanged = int(TamperVerdict::Unchanged);
        const int changed = int(TamperVerdict::Changed);
        const int none = int(FetchFailure::None);
        // One check, one up and no failure: the row against which the other six can be read.
        QTest::newRow("success") << success << 200 << none << true << unchanged << false << false
                                 << QList<int>{1, 1, 0, 0} << QStringLiteral("100.000%")
                                 << QByteArray("result=\"success\",reason=\"none\"");
        QTest::newRow("keyword missing")
            << fault << 200 << none << false << int(TamperVerdict::NotChecked) << false << false
            << QList<int>{1, 0, 0, 1} << QStringLiteral("0.000%")
            << QByteArray("result=\"fault\",reason=\"keyword_missing\"");
        // The status is 200 and the keyword is there, so the changed page alone makes this check a
        // failure, and one of content. Compare the HTTP error below, which has its keyword too but
        // counts as unreachable.
        QTest::newRow("tampered, keyword there")
            << fault << 200 << none << true << changed << false << false << QList<int>{1, 0, 0, 1}
            << QStringLiteral("0.000%") << QByteArray("result=\"fault\",reason=\"page_changed\"");
        QTest::newRow("HTTP error status")
            << fault << 503 << int(FetchFailure::HttpStatus) << true << unchanged << false << false
            << QList<int>{1, 0, 1, 0} << QStringLiteral("0.000%")
            << QByteArray("result=\"fault\",reason=\"http_status\"");
        QTest::newRow("connection error")
            << error << 0 << int(FetchFailure::Refused) << false << int(TamperVerdict::NotChecked)
            << false << false << QList<int>{1, 0, 1, 0} << QStringLiteral("0.000%")
            << QByteArray("result=\"error\",reason=\"refused\"");
        // Maintenance leaves the check counted but without a verdict. With neither ups nor downs
        // there is nothing to divide, so the uptime reads as no data and not as 0 percent; the
        // metrics still give the true result.
        QTest::newRow("failure in maintenance")
            << error << 0 << int(FetchFailure::Timeout) << false << int(TamperVerdict::NotChecked)
            << true << false << QList<int>{1, 0, 0, 0} << QStringLiteral("无数据")
            << QByteArray("result=\"error\",reason=\"timeout\"");
        QTest::newRow("tampered in maintenance")
            << fault << 200 << none << true << changed << true << false << QList<int>{1, 0, 0, 0}
            << QStringLiteral("无数据") << QByteArray("result=\"fault\",reason=\"page_changed\"");
        // A snapshot adds nothing to any count. The empty metric tells the test that no series for
        // the site may appear at all.
        QTest::newRow("baseline snapshot")
            << success << 200 << none << true << int(TamperVerdict::NotChecked) << false << true
            << QList<int>{0, 0, 0, 0} << QStringLiteral("无数据") << QByteArray();
    }

    void oneVerdictEverywhere()
    {
        QFETCH(int, kind);
        QFETCH(int, httpStatus);
        QFETCH(int, failure);
        QFETCH(bool, keyword);
        QFETCH(int, tamper);
        QFETCH(bool, maintenance);
        QFETCH(bool, snapshot);
        QFETCH(QList<int>, counts);
        QFETCH(QString, percent);
        QFETCH(QByteArray, metric);

        QTemporaryDir folder;
        HistoryStore store;
        store.open(folder.path());
        QVERIFY(waitReady(store));
        SiteTable table;
        table.append(QStringLiteral("县政务网"), QStringLiteral("http://127.0.0.1/"),
                     QStringLiteral("备案号"), 3);
        SiteEvents events;
        // The store and the metrics both listen to the same SiteEvents object, so the single
        // emission below feeds them both and a difference can only come from how they count.
        store.follow(&events);
        SiteMetrics metrics(&table, &events);

        // Three hours ago, in a whole hour: the raw tier, the hourly and the daily one.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Dividing by the hour and multiplying again cuts off the minutes, and 1,800 seconds are
        // added. At 14:20, for example, this gives 11:30, in the middle of an hour that is already
        // over.
        const qint64 at = (now / kHourMs - 3) * kHourMs + 1800 * 1000;
        CheckFinished event;
        event.site = 3;
        event.at = QDateTime::fromMSecsSinceEpoch(at);
        event.kind = CheckOutcome::Kind(kind);
        event.httpStatus = httpStatus;
        event.failure = FetchFailure(failure);
        event.reason = failure == int(FetchFailure::None) ? QString() : QStringLiteral("失败");
        event.keywordFound = keyword;
        event.tamper = TamperVerdict(tamper);
        event.inMaintenance = maintenance;
        event.snapshot = snapshot;
        event.times.totalMs = kind == int(CheckOutcome::Kind::Error) ? 0 : 80;
        emit events.checkFinished(event);
        store.flush();

        HistoryReader reader(store.path());
        // Compares one set of figures with the row's counts and prints the tier with its four
        // numbers when they differ, since a bare QVERIFY would just say false.
        const auto same = [&counts](const UptimeFigure& figure, const char* tier) {
            const QList<int> found = {int(figure.checks), int(figure.ups),
                                      int(figure.unreachableDowns()), int(figure.contentDowns)};
            if (found != counts)
                qWarning("%s: %d %d %d %d", tier, found[0], found[1], found[2], found[3]);
            return found == counts;
        };
        // Raw: the hour cut at both ends; hourly: the whole hour; daily: the day.
        QVERIFY(same(reader.uptime(3, at - 60000, at + 60000), "raw"));
        // Half an hour to either side of the check is exactly one whole hour, so a single hourly
        // point is expected.
        const QList<AggregatePoint> hours = reader.hours(3, at - 1800 * 1000, at + 1800 * 1000);
        QCOMPARE(hours.size(), 1);
        QVERIFY(same(hours[0].figure, "hourly"));
        // The range starts at midnight of the check's day and ends now. Shortly after midnight it
        // spans two dates, but the day without checks gives no point, so there is still one.
        const QList<AggregatePoint> days = reader.days(3, dayStartMs(dayOf(at)), now + 1);
        QCOMPARE(days.size(), 1);
        QVERIFY(same(days[0].figure, "daily"));
        // A long period adds up figures from several tiers. The one check must be counted once,
        // not once for each tier that holds it.
        QVERIFY(same(reader.uptime(3, at - 40 * kDayMs, now), "a period over daily figures"));

        UptimeReportWindow report(store.path(), &table);
        report.setAttribute(Qt::WA_DeleteOnClose, false);
        // Yesterday is included because three hours ago may lie before midnight.
        report.setPeriod(QDate::currentDate().addDays(-1), QDate::currentDate());
        QSignalSpy loaded(&report, &UptimeReportWindow::loaded);
        report.reload(now);
        // A loaded signal may belong to a reading that is no longer the latest, so isLoaded() is
        // asked as well, and the loop waits on until both hold.
        while (loaded.isEmpty() || !report.isLoaded())
            QVERIFY(loaded.wait(10000));
        const QStringList row = report.rows().value(0);
        // Checking the headings first fixes what columns 2 to 6 mean, so the figures compared next
        // cannot be right in the wrong column.
        QCOMPARE(report.header().mid(2, 5),
                 (QStringList{QStringLiteral("可用率"), QStringLiteral("检查次数"),
                              QStringLiteral("失败次数"), QStringLiteral("无法访问"),
                              QStringLiteral("内容异常")}));
        // The failures are the sum of unreachable and content. The 503 row, with counts 1, 0, 1,
        // 0, must therefore show one check, one failure, one unreachable and no content failure.
        QCOMPARE(row.mid(2, 5),
                 (QStringList{percent, QString::number(counts[0]),
                              QString::number(counts[2] + counts[3]), QString::number(counts[2]),
                              QString::number(counts[3])}));

        const QByteArray page = metrics.page();
        // A snapshot must leave no series for site 3. Otherwise the series with the expected
        // labels must stand at exactly 1, and the closing brace and newline keep a value such as
        // 10 from matching.
        if (metric.isEmpty())
            QVERIFY2(!page.contains("duvidar_checks_total{site_id=\"3\""), page.constData());
        else
            QVERIFY2(page.contains(metric + "} 1\n"), page.constData());
    }

    // The vertical axis: labels that differ, one even step apart, reaching
    // above the slowest time.
    void chartTicks_data()
    {
        QTest::addColumn<double>("slowestMs");
        QTest::addColumn<QStringList>("labels");
        const auto ms = [](std::initializer_list<int> values) {
            QStringList labels;
            for (int v : values)
                labels.append(QStringLiteral("%1 毫秒").arg(v));
            return labels;
        };
        // Without a time to scale by, the axis still needs a height above zero, so a fixed one up
        // to 100 is expected.
        QTest::newRow("nothing answered") << 0.0 << ms({0, 50, 100});
        QTest::newRow("2 ms") << 2.0 << ms({0, 1, 2});
        QTest::newRow("1.6 ms") << 1.6 << ms({0, 1, 2});
        QTest::newRow("3.7 ms") << 3.7 << ms({0, 1, 2, 3, 4});
        // A step of 1 would need six labels up to 5, so the step grows to 2 and the axis ends at
        // 6. For 3.7 a step of 1 still serves with five labels. The steps in these rows are 1, 2
        // or 5 times a power of ten.
        QTest::newRow("4.5 ms") << 4.5 << ms({0, 2, 4, 6});
        QTest::newRow("149 ms") << 149.0 << ms({0, 50, 100, 150});
        QTest::newRow("1234 ms") << 1234.0 << ms({0, 500, 1000, 1500});
        QTest::newRow("59999 ms") << 59999.0 << ms({0, 20000, 40000, 60000});
    }

    void chartTicks()
    {
        QFETCH(double, slowestMs);
        QFETCH(QStringList, labels);
        ResponseChart chart;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // One check a second old is enough, since the axis depends on the slowest time. At 0 ms
        // the last field is false, which makes the "nothing answered" row.
        chart.showChecks({{now - 1000, slowestMs, true, slowestMs > 0}}, now - kDayMs, now);
        QCOMPARE(chart.tickLabels(), labels);
        QVERIFY(chart.scaleMaxMs() >= slowestMs);
        // The chart is never shown, so it gets a size by hand before it is painted.
        chart.resize(640, 200);
        QVERIFY(!chart.grab().isNull());
    }

    void escapeClosesWindow_data()
    {
        QTest::addColumn<bool>("report");
        QTest::newRow("history window") << false;
        QTest::newRow("uptime report") << true;
    }

    void escapeClosesWindow()
    {
        QFETCH(bool, report);
        QTemporaryDir folder;
        SiteTable table;
        // One pointer serves both window types, since closing by Escape needs nothing beyond
        // QWidget. The attribute for deletion on close is switched off below, because the pointer
        // owns the window and would delete it a second time.
        std::unique_ptr<QWidget> window;
        if (report)
            window = std::make_unique<UptimeReportWindow>(QString(), &table);
        else
            window = std::make_unique<HistoryWindow>(QString(), 1, QStringLiteral("网站"),
                                                     QStringLiteral("http://127.0.0.1/"));
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->show();
        // The key is sent after the window has appeared, so that isVisible() turning false is the
        // work of Escape and not a window that was never up.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QVERIFY(!window->isVisible());
    }

    // The CSV file dialog: Qt's own, in Chinese throughout, opened in the
    // documents folder when there is one, else in the home folder.
    void csvDialogInChinese_data()
    {
        QTest::addColumn<bool>("documents");
        QTest::newRow("a documents folder") << true;
        QTest::newRow("home only") << false;
    }

    void csvDialogInChinese()
    {
        QFETCH(bool, documents);
        QTemporaryDir home;
        // The old values are kept because the environment belongs to the whole process, and later
        // tests would otherwise look for a home folder that has been removed.
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
        // The guard also restores the variables when a check fails and returns early. It is
        // declared after the temporary folder, so it runs before that folder is deleted.
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            // A null QByteArray means that the variable was not set at all, which is different
            // from being set to nothing, so it is removed again and not set.
            if (oldConfig.isNull())
                qunsetenv("XDG_CONFIG_HOME");
            else
                qputenv("XDG_CONFIG_HOME", oldConfig);
        });
        // A folder of this name exists in the home folder and, for the first row, in Documents as
        // well. Whichever place the dialog opens in, there is one row whose type can be read.
        QDir(home.path()).mkpath(QStringLiteral("报表"));
        const QString expected =
            documents ? QDir(home.path()).filePath(QStringLiteral("Documents")) : home.path();
        if (documents) {
            // mkpath() makes the parents too, so this is also what creates Documents. In the other
            // row it does not exist and the home folder must be used.
            QDir(home.path()).mkpath(QStringLiteral("Documents/报表"));
        }
        // Canonical paths are compared because a temporary folder may be reached through a
        // symbolic link, which gives two spellings of one place.
        QCOMPARE(QDir(CsvSaveDialog::startFolder()).canonicalPath(),
                 QDir(expected).canonicalPath());

        std::unique_ptr<QFileDialog> dialog(CsvSaveDialog::make(
            nullptr, QStringLiteral("导出CSV"), QStringLiteral("网站可用率报告.csv")));
        // The checks below look inside the dialog for Qt's own child widgets. A native dialog of
        // the desktop would have none of them, nor the program's translation.
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        QCOMPARE(QDir(dialog->directory().path()).canonicalPath(), QDir(expected).canonicalPath());
        // Only the detailed view has a column with the type of each entry.
        dialog->setViewMode(QFileDialog::Detail);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        // The folder's row as the list shows it: its type in Chinese.
        auto* list = dialog->findChild<QAbstractItemView*>(QStringLiteral("treeView"));
        QVERIFY(list);
        QString type;
        // The file system model fills its rows in the background, so the folder may be missing at
        // first. The lambda is called afresh on every try, searches all rows by name and stops the
        // waiting once column 2 has text.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QAbstractItemModel* model = list->model();
                for (int r = 0; r < model->rowCount(list->rootIndex()); ++r) {
                    const QModelIndex name = model->index(r, 0, list->rootIndex());
                    if (name.data().toString() == QStringLiteral("报表"))
                        type = model->index(r, 2, list->rootIndex()).data().toString();
                }
                return !type.isEmpty();
            }(),
            10000);
        QCOMPARE(type, QStringLiteral("文件夹"));
        // Every label and button the dialog shows is Chinese.
        for (const QLabel* label : dialog->findChildren<QLabel*>()) {
            // Hidden labels are skipped, since nobody reads them. Three Latin letters in a row
            // count as an English word; one or two do not.
            if (label->isVisible())
                QVERIFY2(!label->text().contains(QRegularExpression(QStringLiteral("[A-Za-z]{3}"))),
                         qPrintable(label->text()));
        }
        for (const QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (button->isVisible() && !button->text().isEmpty())
                QVERIFY2(
                    !button->text().contains(QRegularExpression(QStringLiteral("[A-Za-z]{3}"))),
                    qPrintable(button->text()));
        }
    }

    // The tip's 24-hour uptime follows each check as soon as it is on disk,
    // without a reading every few minutes.
    void dayUptimeFollowsChecks()
    {
        TestFolder folder;
        folder.writeWebIni(
            SiteFile::serialize({QStringLiteral("新闻中心"), QStringLiteral("http://127.0.0.1/"),
                                 QStringLiteral("k")}));
        MainWindow form(folder.path());
        form.session()->table()->setId(form.session()->table()->at(1), 9);
        HistoryStore store;
        HistoryUi ui(&form, &store);
        // The spy has to exist before the store is opened, because the first reading follows the
        // opening and is awaited below.
        QSignalSpy refreshed(&ui, &HistoryUi::dayUptimeRefreshed);
        store.open(folder.path());
        QVERIFY(waitReady(store));
        QVERIFY(refreshed.wait(10000)); // the reading at the start: nothing yet
        QVERIFY(!cellToolTip(*form.model(), 1, SiteTableModel::ColStatus)
                     .contains(QStringLiteral("24小时可用率")));
        // The store follows the session's events from here on, after the tip was seen without an
        // uptime line, so every figure that appears later comes from the two checks below.
        store.follow(form.session()->events());

        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        emit form.session()->events()->checkFinished(check(9, now - 2000, false));
        // Neither flush() nor refreshDayUptime() is called: the figure has to arrive by itself
        // after the check was written. One failed check out of one makes 0.000%.
        QTRY_COMPARE_WITH_TIMEOUT(ui.dayUptime(9).downs, 1, 10000);
        QVERIFY(cellToolTip(*form.model(), 1, SiteTableModel::ColStatus)
                    .endsWith(QStringLiteral("24小时可用率：0.000%")));
        // The second check succeeds, so one of two is up, which makes 50.000%.
        emit form.session()->events()->checkFinished(check(9, now - 1000, true));
        QTRY_COMPARE_WITH_TIMEOUT(ui.dayUptime(9).ups, 1, 10000);
        QVERIFY(cellToolTip(*form.model(), 1, SiteTableModel::ColStatus)
                    .endsWith(QStringLiteral("24小时可用率：50.000%")));
    }

    // What the operator is told of the history, in the panel that keeps it
    // whatever passing messages come after.
    void noticeTellsTheReason_data()
    {
        QTest::addColumn<QByteArray>("fixture");
        QTest::addColumn<QString>("words");
        QTest::newRow("a file of a newer program")
            << QByteArray("newer") << QStringLiteral("较新版本");
        QTest::newRow("a damaged file")
            << QByteArray("damaged") << QStringLiteral("已改名为 history.sqlite.broken-");
        QTest::newRow("a record the file refuses")
            << QByteArray("refusing") << QStringLiteral("已略过，其余记录照常保存");
    }

    void noticeTellsTheReason()
    {
        QFETCH(QByteArray, fixture);
        QFETCH(QString, words);
        TestFolder folder;
        const QString path = QDir(folder.path()).filePath(QStringLiteral("history.sqlite"));
        // Each fixture prepares the file before the HistoryStore under test opens it, since the
        // reason in the notice depends on the state in which the file is found.
        if (fixture == "newer") {
            SqliteConnection db;
            QVERIFY(db.open(path, false));
            QVERIFY(db.exec("PRAGMA user_version = 9"));
        } else if (fixture == "damaged") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // 4,096 letters x do not begin with SQLite's file header, so this cannot be read as a
            // database. The expected words say that the file was renamed, not overwritten.
            file.write(QByteArray(4096, 'x'));
        } else {
            {
                // A first store creates the file with its tables and is gone again before the
                // trigger is added; without the alerts table the trigger could not be made.
                HistoryStore store;
                store.open(folder.path());
                QVERIFY(waitReady(store));
            }
            SqliteConnection db;
            QVERIFY(db.open(path, false));
            // RAISE(ABORT) refuses every insert into alerts and leaves the other tables alone. The
            // file is in order; it is the one record that cannot be stored.
            QVERIFY(db.exec("CREATE TRIGGER refuse BEFORE INSERT ON alerts "
                            "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
        }
        MainWindow form(folder.path());
        HistoryStore store;
        HistoryUi ui(&form, &store);
        QSignalSpy spy(&store, &HistoryStore::statusChanged);
        store.open(folder.path());
        QVERIFY(spy.wait(10000));
        if (fixture == "refusing") {
            // The alert is refused and the check after it is not, so the store has to leave out
            // the one and go on with the other. It reports this by a second status change, which
            // is awaited here.
            AlertRecord alert;
            alert.site = 1;
            alert.at = QDateTime::currentDateTime();
            store.recordAlert(alert);
            store.recordCheck(check(1, QDateTime::currentMSecsSinceEpoch(), true));
            QVERIFY(spy.wait(10000));
        }
        QVERIFY2(form.noticeText().contains(words), qPrintable(form.noticeText()));
        QVERIFY(!form.noticeText().contains(QStringLiteral("无法打开")));
        // A passing message goes to the status bar. The notice has its own panel and must still
        // show the same words afterwards.
        form.showStatus(QStringLiteral("正在检查 1/1"));
        QVERIFY(form.noticeText().contains(words));
    }

    // A write that fails for a while: the notice says the writing waits (not
    // that the file could not be opened), stays while other messages pass,
    // and is taken back once the checks that waited are written.
    void noticeWhileWritingWaits()
    {
        TestFolder folder;
        MainWindow form(folder.path());
        // The text before the trouble is kept, so the end of the test can demand exactly the same
        // state again.
        const QString before = form.noticeText();
        HistoryStore store;
        HistoryUi ui(&form, &store);
        QSignalSpy spy(&store, &HistoryStore::statusChanged);
        // Times of 10 to 20 ms replace the usual waits, so that failing, retrying and recovering
        // all happen within moments.
        store.open(folder.path(), {}, {.gatherMs = 10, .retryMs = 10, .maxRetryMs = 20});
        QVERIFY(waitReady(store));
        // A second connection puts a trigger into the store's own file. The smallest 64-bit
        // integer has no positive counterpart, so abs() ends in an integer overflow error and the
        // insert fails until the trigger is dropped.
        SqliteConnection db;
        QVERIFY(db.open(store.path(), false));
        // A real error of SQLite's for every check of site 1 while it stands.
        QVERIFY(db.exec("CREATE TRIGGER failing BEFORE INSERT ON checks WHEN NEW.site = 1 "
                        "BEGIN SELECT abs(-9223372036854775808); END;"));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // The check of site 1 hits the trigger and that of site 2 does not. Both are expected in
        // the file at the end, so the failing one must neither be given up nor take the other with
        // it.
        store.recordCheck(check(1, now - 2000, false));
        store.recordCheck(check(2, now - 1900, true));
        QTRY_COMPARE_WITH_TIMEOUT(store.status(), HistoryStatus::Stalled, 10000);
        QVERIFY2(form.noticeText().contains(QStringLiteral("暂时无法写入历史记录文件")),
                 qPrintable(form.noticeText()));
        QVERIFY(!form.noticeText().contains(QStringLiteral("无法打开")));
        form.showStatus(QStringLiteral("正在检查 1/1"));
        QVERIFY(form.noticeText().contains(QStringLiteral("暂时无法写入历史记录文件")));
        // This check arrives while writing is stalled, so it has to join those that wait and must
        // not push them out.
        store.recordCheck(check(1, now - 1000, true));

        // Nothing else tells the store that the obstacle is gone; its own next retry has to find
        // out.
        QVERIFY(db.exec("DROP TRIGGER failing"));
        QTRY_COMPARE_WITH_TIMEOUT(store.status(), HistoryStatus::Ready, 10000);
        QCOMPARE(form.noticeText(), before);
        QCOMPARE(form.statusText(), QStringLiteral("历史记录已恢复写入 history.sqlite"));
        // Told once each way, and nothing that waited lost.
        int stalled = 0;
        // The comparison gives 0 or 1, so the sum counts the signals that reported Stalled.
        // Several retries failed in the meantime, yet the operator is told once.
        for (const QList<QVariant>& arguments : spy)
            stalled += arguments[0].value<HistoryStatus>() == HistoryStatus::Stalled;
        QCOMPARE(stalled, 1);
        store.flush();
        HistoryReader reader(store.path());
        // Site 1 has the check that failed at first and the one added during the stall; site 2 has
        // its single one. More than that would mean that a retry had stored a check twice.
        QCOMPARE(reader.checks(1, 0, now).size(), 2);
        QCOMPARE(reader.checks(2, 0, now).size(), 1);
    }

    // The alerts sent for a site, one row per attempt, in the history window.
    void windowShowsAlerts()
    {
        QTemporaryDir folder;
        HistoryStore store;
        store.open(folder.path());
        QVERIFY(waitReady(store));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Nothing sets delivered here, and the row is expected to read as not delivered, so that
        // is the state a record starts with.
        AlertRecord failed;
        failed.site = 7;
        failed.at = QDateTime::fromMSecsSinceEpoch(now - 60000);
        failed.channel = QStringLiteral("email");
        failed.recipient = QStringLiteral("ops@example.org");
        failed.kind = QStringLiteral("网站故障");
        failed.detail = QStringLiteral("连接被拒绝");
        store.recordAlert(failed);
        // The second attempt copies the first and changes what differs: a later time, another
        // channel and recipient, delivered, and no reason for failure.
        AlertRecord sent = failed;
        sent.at = QDateTime::fromMSecsSinceEpoch(now - 1000);
        sent.channel = QStringLiteral("robot2");
        sent.recipient = QStringLiteral("运维群");
        sent.delivered = true;
        sent.detail.clear();
        store.recordAlert(sent);
        // This record matches the last one except for its site. The window is opened for site 7,
        // so the list must not show it.
        AlertRecord otherSite = sent;
        otherSite.site = 8;
        store.recordAlert(otherSite);
        store.flush();

        HistoryWindow window(store.path(), 7, QStringLiteral("新闻中心"),
                             QStringLiteral("http://127.0.0.1/"));
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        QSignalSpy loaded(&window, &HistoryWindow::loaded);
        window.reload(now);
        // As with the figures, the window's own reading and the one asked for here both have to be
        // back before the list is compared.
        while (loaded.count() < 2)
            QVERIFY(loaded.wait(10000));
        QTreeWidget* list = window.alertList();
        QCOMPARE(list->topLevelItemCount(), 2);
        const auto texts = [list](int row) {
            QStringList values;
            for (int c = 0; c < list->columnCount(); ++c)
                values.append(list->topLevelItem(row)->text(c));
            return values;
        };
        // Newest first: time, what it told, how, to whom, the result, the reason.
        QCOMPARE(texts(0).mid(1),
                 (QStringList{QStringLiteral("网站故障"), QStringLiteral("群机器人 2"),
                              QStringLiteral("运维群"), QStringLiteral("已送达"), QString()}));
        // The stored channel keys are shown as words: email becomes the word for mail, and robot2
        // the group robot with its number. Column 0 is left out here because it holds the time.
        QCOMPARE(texts(1).mid(1),
                 (QStringList{QStringLiteral("网站故障"), QStringLiteral("邮件"),
                              QStringLiteral("ops@example.org"), QStringLiteral("未送达"),
                              QStringLiteral("连接被拒绝")}));
        // The time is compared through the same function that formats it for the window, so the
        // test does not depend on the format.
        QCOMPARE(texts(1)[0], HistoryText::time(now - 60000));
    }

private:
    QStringList m_messages;
};

// Widgets need a QApplication, which this macro creates before it runs the tests; the guiless form
// would not do here.
QTEST_MAIN(TestHistoryWindow)
#include "tst_historywindow.moc"
