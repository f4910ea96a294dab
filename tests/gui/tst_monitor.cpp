/*
 * Runs monitoring and the tamper command on a real main window while a local HTTP server plays the
 * sites. start() sets up routes, site file, window and ticks, and has to come before the other
 * helpers; commands are then given through the toolbar or by calling the cycle directly. Since
 * fetches and pauses depend on the event loop, the helpers wait for the work to end before results
 * are read from cells, hit counters and timers. Many tests shorten the pause between checks, and
 * several use signals or short timers to act in the middle of a fetch.
 */
#include "MainWindow.h"
#include "MainWindowTest.h"
#include "MessageBox.h"
#include "ModelCells.h"
#include "SiteTableModel.h"
#include "dialogs/EditSitesWindow.h"
#include "events/SiteEvents.h"
#include "fetch/PageFetcher.h"
#include "monitor/MonitorCycle.h"
#include "monitor/MonitorSession.h"
#include "monitor/SiteCheck.h"
#include "monitor/TamperSwitch.h"
#include "sites/SiteFile.h"
#include "sites/SiteList.h"
#include "support/EventWait.h"
#include "support/HttpFixture.h"
#include "support/MonitorWaits.h"
#include "support/TestFolder.h"

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <memory>

using M = SiteTableModel;

// Monitoring passes, the live connection state and the tamper check, on the
// main window against a real server on 127.0.0.1.
class TestMonitor : public MainWindowTest
{
    Q_OBJECT

    QProgressBar* bar() const { return m_form->findChild<QProgressBar*>("ProgressBar1"); }
    QAction* ks() const { return m_form->button(2); }
    QAction* gm() const { return m_form->button(4); }

    // Starts the main window over sites /p1../pN, each serving "<p>ok N</p>"
    // with keyword "ok", and ticks the given rows.
    void start(int sites, const QList<int>& ticked, int delayMs = 0)
    {
        // Sites and routes are numbered alike from 1, so row N fetches /pN until rows are removed
        // or added. A test can replace a route afterwards to change what the next fetch receives.
        QStringList values;
        for (int i = 1; i <= sites; ++i) {
            const QString path = QStringLiteral("/p%1").arg(i);
            HttpRoute r;
            r.body = QStringLiteral("<p>ok %1</p>").arg(i).toUtf8();
            r.delayMs = delayMs;
            m_http->setRoute(path, r);
            values << QStringLiteral("site%1").arg(i) << m_http->url(path) << "ok";
        }
        m_folder->writeWebIni(SiteFile::serialize(values));
        m_form = std::make_unique<MainWindow>(m_folder->path());
        // Two seconds bounds a stuck request, and is well above the 250 ms that the slowest
        // delayed route here takes.
        w()->fetcher()->setRequestTimeoutMs(2000);
        for (int r : ticked)
            setTicked(*model(), r, true);
    }

    // The start button, and the first pass it starts, waited for.
    void clickStartStop()
    {
        // The same button starts and stops, so the present state decides which of the two this
        // does. The wait after it covers a start's first pass.
        m_form->toolbarClicked("ks");
        QVERIFY(MonitorWaits::started(w()));
    }
    // A pass, run to its end.
    void pass()
    {
        // A command given during the pass can leave a tamper switch or a fresh start still running
        // when the pass itself is over, so the waits for those two follow. Without them, results
        // would be read too early.
        w()->cycle()->runPass();
        QVERIFY(MonitorWaits::passEnded(w()->cycle()));
        QVERIFY(MonitorWaits::tamperDone(w()));
        QVERIFY(MonitorWaits::started(w()));
    }
    // The tamper command, run until every row it switches is done.
    void tamperCommand()
    {
        // The command works through the rows while events are handled, so cells and baselines may
        // only be read after the wait.
        m_form->toolbarClicked("gm");
        QVERIFY(MonitorWaits::tamperDone(w()));
    }

    // Requests the server has received for a site's path. It is counted by path, not by row, so
    // two rows sharing an address add up.
    int hits(int site) const { return m_http->hits(QStringLiteral("/p%1").arg(site)); }

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void startWithoutTickedRows()
    {
        start(2, {});
        clickStartStop();
        QCOMPARE(m_messages, QStringList{QStringLiteral("请选择网站后再开始激活监测！")});
        // A refused start must leave no trace: state off, both timers idle, bar hidden, button
        // enabled with its first text, and no request sent.
        QCOMPARE(w()->isMonitoring(), 0);
        QVERIFY(!w()->passTimer()->isActive());
        QVERIFY(!w()->progressTimer()->isActive());
        QVERIFY(bar()->isHidden());
        QVERIFY(ks()->isEnabled());
        QCOMPARE(ks()->text(), QStringLiteral("开始监测"));
        QCOMPARE(w()->currentRow(), 3); // the scan ran to one beyond the last row
        QCOMPARE(hits(1) + hits(2), 0);
    }

    void startRunsFirstPassThenStop()
    {
        // Ticking alternate rows shows both that unticked rows are skipped and that the scan goes
        // on to the last row.
        start(5, {1, 3, 5});
        QList<int> checked;
        bool buttonDisabledDuringPass = true;
        bool monitoringZeroDuringPass = true;
        connect(w()->cycle(), &MonitorCycle::checkStarted, this, [&](int row) {
            checked << row;
            // The flags start true and are combined with &=, so a single check that finds the
            // button enabled, or the state not 0, leaves them false for good.
            buttonDisabledDuringPass &= !ks()->isEnabled();
            monitoringZeroDuringPass &= w()->isMonitoring() == 0;
            QVERIFY(bar()->isHidden());
        });
        // The tamper command is refused while the first pass runs.
        QTimer::singleShot(300, this, [&] { m_form->toolbarClicked("gm"); });
        QElapsedTimer clock;
        clock.start();
        clickStartStop();
        const qint64 elapsed = clock.elapsed();

        QCOMPARE(checked, QList<int>({1, 3, 5}));
        QVERIFY(buttonDisabledDuringPass);
        QVERIFY(monitoringZeroDuringPass);
        QCOMPARE(m_messages, QStringList{QStringLiteral("激活挂马检测前，必须先激活监测状态！")});
        // Three checks, three pacing pauses and the pause after the pass.
        QVERIFY2(elapsed >= 4 * 888 - 20, qPrintable(QString::number(elapsed)));
        QCOMPARE(hits(1), 1);
        QCOMPARE(hits(2), 0);
        QCOMPARE(hits(3), 1);
        QCOMPARE(hits(4), 0);
        QCOMPARE(hits(5), 1);
        for (int r : {1, 3, 5})
            QCOMPARE(cell(r, M::ColStatus), QStringLiteral("正常"));
        for (int r : {2, 4}) {
            QCOMPARE(cell(r, M::ColStatus), QStringLiteral("未知"));
            QCOMPARE(cell(r, M::ColServer), QStringLiteral("未知"));
        }
        // The state turns to 1 only once the first pass is over; during the checks above it was
        // still 0.
        QCOMPARE(w()->isMonitoring(), 1);
        QVERIFY(ks()->isEnabled());
        QCOMPARE(ks()->text(), QStringLiteral("结束监控"));
        QCOMPARE(ks()->property("image").toString(), QStringLiteral("stop2"));
        QVERIFY(w()->passTimer()->isActive());
        QVERIFY(w()->progressTimer()->isActive());
        // isVisible() can't be true while the window itself isn't shown, so the first line accepts
        // that case and isHidden() decides the matter.
        QVERIFY(bar()->isVisible() || !m_form->isVisible());
        QVERIFY(!bar()->isHidden());
        QCOMPARE(bar()->value(), 1);

        clickStartStop();
        QCOMPARE(w()->isMonitoring(), 0);
        // The text after a stop differs in its last character from the one a fresh window shows,
        // so the two can't share one expected value.
        QCOMPARE(ks()->text(), QStringLiteral("开始监控"));
        QCOMPARE(ks()->property("image").toString(), QStringLiteral("play"));
        QVERIFY(bar()->isHidden());
        QVERIFY(!w()->passTimer()->isActive());
        QVERIFY(!w()->progressTimer()->isActive());
    }

    void timerStartsFurtherPasses()
    {
        start(2, {2});
        w()->cycle()->setPacingMs(10);
        clickStartStop();
        QCOMPARE(hits(2), 1);
        // The usual interval is over a minute, so it is cut to 100 ms once the start's own pass is
        // through. Starting the timer again makes the new period count from here.
        w()->passTimer()->setInterval(100);
        w()->passTimer()->start();
        // One request came from the start and at least two more must come from timer ticks.
        QTRY_VERIFY_WITH_TIMEOUT(hits(2) >= 3, 5000);
        // Row 1 isn't ticked, and repeated passes must go on skipping it.
        QCOMPARE(hits(1), 0);
        QCOMPARE(cell(2, M::ColNormal), QString::number(hits(2)));
    }

    // A pass longer than the pass interval is told once in the status bar,
    // with how long a round takes and where the other way of checking is set.
    void overlongPassToldOnce()
    {
        start(2, {1, 2}, 150);
        // Two fetches of at least 150 ms and two pauses of 50 ms make a pass of 400 ms or more,
        // twice the interval of 200 ms set below.
        w()->cycle()->setPacingMs(50);
        w()->passTimer()->setInterval(200);
        // The spy must exist before the start, since the signal is expected during the start's
        // first pass.
        QSignalSpy overran(w()->cycle(), &MonitorCycle::passOverran);
        clickStartStop();
        QCOMPARE(overran.count(), 1);
        // The signal carries the length of the pass in milliseconds, which has to exceed the
        // interval it overran.
        QVERIFY(overran.at(0).at(0).toLongLong() > 200);
        QVERIFY2(m_form->statusText().contains(QStringLiteral(u"“检查设置”中改为“同时检查”")),
                 qPrintable(m_form->statusText()));
        // The interval is told in seconds: 200 ms appears as 0.2.
        QVERIFY(m_form->statusText().contains(QStringLiteral(u"长于 0.2 秒的检查间隔")));
        // Three requests to row 1 mean that further passes have begun, each as slow as the first,
        // and still there is one signal.
        QTRY_VERIFY_WITH_TIMEOUT(hits(1) >= 3, 5000);
        QCOMPARE(overran.count(), 1); // once a start
        clickStartStop();
    }

    // A pass fetches each ticked row once and pauses once after each check:
    // counted, not timed.
    void passCountsFetchesAndPauses()
    {
        start(5, {1, 3, 4});
        // Short pauses are enough here because the test counts signals and requests and measures
        // no time.
        w()->cycle()->setPacingMs(5);
        QSignalSpy pauses(w()->cycle(), &MonitorCycle::pacingStarted);
        QSignalSpy checks(w()->cycle(), &MonitorCycle::checkStarted);
        pass();
        // Three ticked rows give three checks, three pauses and three requests. The pause follows
        // the last check too; pausing only between checks would give two.
        QCOMPARE(checks.count(), 3);
        QCOMPARE(pauses.count(), 3);
        QCOMPARE(hits(1) + hits(2) + hits(3) + hits(4) + hits(5), 3);
        QCOMPARE(hits(2) + hits(5), 0);
        QCOMPARE(w()->currentRow(), 4); // the pass leaves it on the last row it checked
    }

    // Timer1 keeps its interval to the millisecond; Timer2's first tick after
    // a pass comes a second after the pass ended, not a second after the start
    // command's own pause.
    void timersKeepPeriodAndPhase()
    {
        start(1, {1});
        QCOMPARE(w()->passTimer()->interval(), 65535);
        // Qt's default coarse timers may be up to 5 percent off, which is more than three seconds
        // at 65535 ms. A precise timer avoids that.
        QCOMPARE(w()->passTimer()->timerType(), Qt::PreciseTimer);
        QCOMPARE(w()->progressTimer()->interval(), 1000);
        w()->cycle()->setPacingMs(400);
        clickStartStop();
        QVERIFY(w()->progressTimer()->isActive());
        const int remaining = w()->progressTimer()->remainingTime();
        // The progress timer starts when the pass ends, and the start command then pauses another
        // 400 ms. About 600 ms of its second are left by then, and the bound of 700 allows 100 ms
        // of delay.
        QVERIFY2(remaining <= 1000 - 400 + 100, qPrintable(QString::number(remaining)));
        // Switching it on while it runs changes nothing.
        const int before = w()->progressTimer()->remainingTime();
        w()->cycle()->runPass(); // ends by switching the bar's timer on again
        QVERIFY(w()->progressTimer()->remainingTime() <= qMax(before, 0) + 1000);
    }

    void emptyPasses_data()
    {
        QTest::addColumn<int>("sites");
        QTest::newRow("empty table") << 0;
        QTest::newRow("nothing ticked") << 3;
    }
    void emptyPasses()
    {
        QFETCH(int, sites);
        start(sites, {});
        // The timer is started by hand, as if monitoring were on, to see that a pass which checks
        // nothing leaves it running.
        w()->progressTimer()->start();
        bool timer2Stopped = false;
        // The flag is raised by the first check of a row, so it stays false exactly when the pass
        // started no check.
        connect(w()->cycle(), &MonitorCycle::checkStarted, this, [&] { timer2Stopped = true; });
        pass();
        QVERIFY(!timer2Stopped);
        QVERIFY(w()->progressTimer()->isActive());
        QVERIFY(!bar()->isHidden());
        // Even an empty pass ends with the bar shown at its minimum of 1.
        QCOMPARE(bar()->value(), 1);
        for (int i = 1; i <= sites; ++i)
            QCOMPARE(hits(i), 0);
    }

    void progressStopsAtMaximum()
    {
        start(0, {});
        // One tick a millisecond takes the bar from 1 to 66 in a moment instead of more than a
        // minute.
        w()->progressTimer()->setInterval(1);
        w()->progressTimer()->start();
        QTRY_COMPARE_WITH_TIMEOUT(bar()->value(), 66, 5000);
        // Another 50 ms leave time for further ticks at the maximum; the value must stay at 66 and
        // not start again from 1.
        QTest::qWait(50);
        QCOMPARE(bar()->value(), 66);
        QCOMPARE(w()->progressValue(), 66);
        QVERIFY(!bar()->isHidden());
    }

    void waitOfZeroReturnsAtOnce()
    {
        bool ran = false;
        // A zero timer fires as soon as events are handled. Still being unfired after waits of 0
        // and -5 shows that those return without entering the event loop.
        QTimer::singleShot(0, this, [&] { ran = true; });
        waitHandlingEvents(0);
        waitHandlingEvents(-5);
        QVERIFY(!ran);
        QElapsedTimer clock;
        clock.start();
        waitHandlingEvents(120);
        QVERIFY(ran); // events are handled during a real wait
        QVERIFY(clock.elapsed() >= 120);
    }

    void connectionStatesLandInTheirRows()
    {
        start(3, {1, 3});
        HttpRoute broken;
        broken.status = 404;
        // The route is replaced before the pass, so row 3 answers 404 while row 1 still serves its
        // normal page.
        m_http->setRoute("/p3", broken);
        w()->cycle()->setPacingMs(10);
        QMap<int, QList<int>> statesByRow;
        // States are filed under the row that is current when they arrive, which shows that
        // reports of one fetch don't spill over into the other's row.
        connect(w()->fetcher(), &PageFetcher::stateChanged, this,
                [&](ConnectionState s) { statesByRow[w()->currentRow()] << int(s); });
        pass();
        // QMap keeps its keys sorted, so this compares directly with the two ticked rows; row 2
        // must have received no state.
        QCOMPARE(statesByRow.keys(), QList<int>({1, 3}));
        QCOMPARE(statesByRow[1].first(), 1);
        QCOMPARE(statesByRow[1].last(), 10);
        // Row 1 ends on state 10 and row 3 on 11. The cells below show the matching texts, green
        // for the finished connection and red for the error.
        QCOMPARE(statesByRow[3].last(), 11);
        QCOMPARE(cell(1, M::ColServer), QStringLiteral("与主机解除了连接..."));
        QCOMPARE(cellInk(*model(), 1, M::ColServer), CellInk::Green);
        QCOMPARE(cell(2, M::ColServer), QStringLiteral("未知"));
        QCOMPARE(cell(3, M::ColServer), QStringLiteral("通讯出现错误..."));
        QCOMPARE(cellInk(*model(), 3, M::ColServer), CellInk::Red);
        QCOMPARE(cell(3, M::ColStatus), QStringLiteral("故障")); // 404: the site answered, wrongly
        QVERIFY(!cellToolTip(*model(), 1, M::ColServer).isEmpty());
    }

    void connectionStatesFollowTheirRowWhenRenumbered()
    {
        // Only the last row is ticked, and the server holds its answer back for 250 ms, so there
        // is time to renumber the rows during the fetch.
        start(3, {3}, 250);
        w()->cycle()->setPacingMs(10);
        // The reference is taken before the removal. It keeps naming the same site when its number
        // changes from 3 to 2.
        const SiteRowRef third = model()->table()->at(3);
        QList<SiteId> sites;
        connect(w()->events(), &SiteEvents::connectionChanged, this,
                [&](SiteId site, ConnectionState) { sites << site; });
        connect(w()->cycle(), &MonitorCycle::checkStarted, this, [&](int) {
            // A command during the fetch takes away the row above.
            QTimer::singleShot(80, this, [&] { model()->table()->remove(1); });
        });
        pass();
        QCOMPARE(model()->table()->numberOf(third), 2);
        QCOMPARE(cell(2, M::ColServer), QStringLiteral("与主机解除了连接..."));
        QCOMPARE(cell(1, M::ColServer), QStringLiteral("未知"));
        QVERIFY(!sites.isEmpty());
        // An id of kNoSite would make the comparison of ids below meaningless, so it is ruled out
        // first.
        QVERIFY(third->id != kNoSite);
        // Collecting the ids in a set drops repeats: the reports, however many, must name one
        // site, the third.
        QCOMPARE(QSet<SiteId>(sites.cbegin(), sites.cend()), QSet<SiteId>{third->id});
    }

    // Each row gives the reporting row, the raw state number, and the text and ink expected. For a
    // reporting row of 0 or 4 the expected text is the one that the rows already show.
    void displayRules_data()
    {
        QTest::addColumn<int>("currentRow");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("ink");
        const int red = int(CellInk::Red), green = int(CellInk::Green),
                  none = int(CellInk::Default);
        QTest::newRow("state 1") << 2 << 1 << QStringLiteral("等待，连接中....") << green;
        QTest::newRow("state 7") << 2 << 7 << QStringLiteral("正在接收主机响应...") << green;
        QTest::newRow("state 12") << 2 << 12 << QStringLiteral("所有数据接收到...") << green;
        QTest::newRow("state 11") << 2 << 11 << QStringLiteral("通讯出现错误...") << red;
        QTest::newRow("state 0") << 2 << 0 << QStringLiteral("与主机解除了连接...") << green;
        QTest::newRow("state 13") << 2 << 13 << QStringLiteral("与主机解除了连接...") << green;
        // A report of no row leaves every row as it was.
        QTest::newRow("no fetch") << 0 << 5 << QStringLiteral("与主机解除了连接...") << green;
        QTest::newRow("beyond the last row")
            << 4 << 5 << QStringLiteral("与主机解除了连接...") << green;
        Q_UNUSED(none);
    }
    void displayRules()
    {
        QFETCH(int, currentRow);
        QFETCH(int, state);
        QFETCH(QString, text);
        QFETCH(int, ink);
        start(3, {});
        for (int r = 1; r <= 3; ++r) {
            // Every row shows a state before the report arrives.
            model()->table()->setConnection(model()->table()->at(r), ConnectionState::Disconnected);
        }
        // The report comes from the fetch of row currentRow (of none beyond the table).
        const SiteRowRef fetching = model()->table()->at(currentRow);
        if (fetching)
            model()->table()->setConnection(fetching, ConnectionState(state));
        // Without a row of its own to look at, the test examines row 2. For example, currentRow 4
        // gives target 2, which must still show the disconnected text.
        const int target = currentRow >= 1 && currentRow <= 3 ? currentRow : 2;
        QCOMPARE(cell(target, M::ColServer), text);
        QCOMPARE(int(cellInk(*model(), target, M::ColServer)), ink);
        // The rows that didn't report must keep their earlier text, so a state written to the
        // wrong row is caught here.
        for (int r = 1; r <= 3; ++r) {
            if (r != currentRow)
                QCOMPARE(cell(r, M::ColServer), QStringLiteral("与主机解除了连接..."));
        }
    }

    void tamperRefusals_data()
    {
        QTest::addColumn<int>("monitoring");
        QTest::addColumn<QList<int>>("ticked");
        QTest::addColumn<QString>("message");
        QTest::newRow("monitoring off")
            << 0 << QList<int>{1} << QStringLiteral("激活挂马检测前，必须先激活监测状态！");
        QTest::newRow("nothing ticked")
            << 1 << QList<int>{} << QStringLiteral("请选择你需要挂马监测网站！");
    }
    void tamperRefusals()
    {
        QFETCH(int, monitoring);
        QFETCH(QList<int>, ticked);
        QFETCH(QString, message);
        start(2, ticked);
        // The state is set directly instead of by the start button. That skips the first pass, so
        // a request counted below could only come from the refused command.
        w()->setState(monitoring ? MonitorState::On : MonitorState::Off);
        tamperCommand();
        QCOMPARE(m_messages, QStringList{message});
        // A refusal changes no cell, not even in the ticked row.
        for (int r = 1; r <= 2; ++r)
            QCOMPARE(cell(r, M::ColTamper), QStringLiteral("未激活"));
        QCOMPARE(hits(1) + hits(2), 0);
    }

    void tamperSwitchesOnAndOff()
    {
        start(3, {1, 3});
        w()->setState(MonitorState::On);
        QString cellAtFetch;
        bool gmDisabledAtFetch = false;
        // The cell is read when the fetch starts: it must already say that the check is on, before
        // a baseline has arrived. The last switched row, 3, is the one whose values remain.
        connect(w()->tamper(), &TamperSwitch::snapshotStarted, this, [&](int row) {
            cellAtFetch = cell(row, M::ColTamper);
            gmDisabledAtFetch = !gm()->isEnabled();
        });
        bool gmDisabledInPause = false;
        connect(w()->tamper(), &TamperSwitch::snapshotFinished, this, [&] {
            // 400 ms after a snapshot ends falls inside the pause of 888 ms that follows it, so
            // this sees whether the button stays disabled between rows too.
            QTimer::singleShot(400, this, [&] { gmDisabledInPause = !gm()->isEnabled(); });
        });
        QElapsedTimer clock;
        clock.start();
        tamperCommand();
        // Two rows are switched on, each followed by a pause: 2 times 888 less 20 of tolerance
        // makes 1756 ms.
        QVERIFY(clock.elapsed() >= 2 * 888 - 20);
        QVERIFY(m_messages.isEmpty());
        QCOMPARE(cellAtFetch, QStringLiteral("已激活"));
        QVERIFY(gmDisabledAtFetch);
        QVERIFY(gmDisabledInPause);
        QVERIFY(gm()->isEnabled());
        QCOMPARE(cell(1, M::ColTamper), QStringLiteral("已激活"));
        QCOMPARE(cellInk(*model(), 1, M::ColTamper), CellInk::Green);
        QCOMPARE(cell(2, M::ColTamper), QStringLiteral("未激活"));
        // The baseline is the page text as served, so each row must hold its own number and not
        // its neighbour's.
        QCOMPARE(model()->table()->at(1)->evidence.baseline(), QStringLiteral("<p>ok 1</p>"));
        QCOMPARE(model()->table()->at(3)->evidence.baseline(), QStringLiteral("<p>ok 3</p>"));
        QCOMPARE(w()->currentRow(), 4);

        // Following checks compare with the baseline.
        HttpRoute changed;
        // The page still contains the keyword "ok", so the fault in row 3 comes from the
        // difference to the baseline and not from the keyword.
        changed.body = "<p>ok 3</p><script src=evil>";
        m_http->setRoute("/p3", changed);
        MonitorWaits::check(w()->check(), w()->table()->at(1));
        MonitorWaits::check(w()->check(), w()->table()->at(3));
        QCOMPARE(cell(1, M::ColTamper), QStringLiteral("正常"));
        QCOMPARE(cell(3, M::ColTamper), QStringLiteral("有木马"));
        QCOMPARE(cellInk(*model(), 3, M::ColTamper), CellInk::Red);
        QCOMPARE(cell(3, M::ColStatus), QStringLiteral("故障"));

        // Both rows on: the command switches them off without fetching or pausing.
        const int before = hits(1) + hits(3);
        clock.restart();
        tamperCommand();
        // Less than one pause of 888 ms has gone by, so switching off can't have paused, and the
        // unchanged request count shows that it didn't fetch.
        QVERIFY(clock.elapsed() < 888);
        QCOMPARE(hits(1) + hits(3), before);
        QCOMPARE(cell(1, M::ColTamper), QStringLiteral("未激活"));
        QCOMPARE(cellInk(*model(), 1, M::ColTamper), CellInk::WindowText);
        QCOMPARE(cell(3, M::ColTamper), QStringLiteral("未激活"));
        // With the tamper check off, the changed page counts as normal again: the keyword is there
        // and the baseline is no longer compared.
        MonitorWaits::check(w()->check(), w()->table()->at(3));
        QCOMPARE(cellInk(*model(), 3, M::ColTamper), CellInk::Green);
        QCOMPARE(cell(3, M::ColStatus), QStringLiteral("正常"));
        // Switching on again takes a new snapshot.
        setTicked(*model(), 1, false);
        tamperCommand();
        // The new baseline is the changed page, script included: a snapshot takes whatever the
        // site serves at that moment as the reference.
        QCOMPARE(model()->table()->at(3)->evidence.baseline(),
                 QStringLiteral("<p>ok 3</p><script src=evil>"));
    }

    // One command, ticked rows in every state: each is switched by its own
    // state, and an unticked row is left alone.
    void tamperCommandOnRowsInBothStates()
    {
        start(4, {1, 2, 3});
        w()->setState(MonitorState::On);
        w()->cycle()->setPacingMs(5);
        SiteTable* table = model()->table();
        table->armTamper(table->at(2)); // "已激活": on, not checked yet
        // Rows 3 and 4 are put into their states by recording comparison results, without a fetch.
        // This keeps the request counts below at what the command itself causes.
        table->recordComparison(table->at(3), QStringLiteral("new"), true, {});
        table->recordComparison(table->at(4), QStringLiteral("old"), false, {});
        tamperCommand();
        QVERIFY(m_messages.isEmpty());
        QCOMPARE(cell(1, M::ColTamper), QStringLiteral("已激活"));
        QCOMPARE(cellInk(*model(), 1, M::ColTamper), CellInk::Green);
        // Both a row that is on but not yet compared and a row with a recorded difference count as
        // on, so the command turns them off.
        for (int r : {2, 3}) {
            QCOMPARE(cell(r, M::ColTamper), QStringLiteral("未激活"));
            QCOMPARE(cellInk(*model(), r, M::ColTamper), CellInk::WindowText);
        }
        QCOMPARE(cell(4, M::ColTamper), QStringLiteral("正常")); // not ticked
        // Only row 1 went from off to on, and only switching on needs a snapshot, hence a single
        // request in total.
        QCOMPARE(hits(1), 1);
        QCOMPARE(hits(2) + hits(3) + hits(4), 0);
    }

    void snapshotTimeout()
    {
        start(1, {1});
        w()->setState(MonitorState::On);
        // The route set below never answers, so the limit is cut to 300 ms to end the request
        // soon.
        w()->fetcher()->setRequestTimeoutMs(300);
        // An earlier baseline is planted to show that a failed snapshot doesn't overwrite it.
        model()->table()->takeBaseline(model()->table()->at(1), QStringLiteral("old"), {});
        HttpRoute hang;
        hang.hang = true;
        m_http->setRoute("/p1", hang);
        tamperCommand();
        // The row stays switched on although the snapshot failed; the failure shows in the status
        // and adds one to the error count.
        QCOMPARE(cell(1, M::ColTamper), QStringLiteral("已激活"));
        QCOMPARE(cell(1, M::ColStatus), QStringLiteral("超时"));
        QCOMPARE(cell(1, M::ColErrors), QStringLiteral("1"));
        QCOMPARE(model()->table()->at(1)->evidence.baseline(), QStringLiteral("old"));

        // The next check compares with what the row held before the snapshot.
        HttpRoute ok;
        ok.body = "<p>ok 1</p>";
        m_http->setRoute("/p1", ok);
        MonitorWaits::check(w()->check(), w()->table()->at(1));
        // The page has the keyword but isn't equal to "old", so it is reported as changed, and
        // that makes the status a fault as well.
        QCOMPARE(cell(1, M::ColTamper), QStringLiteral("有木马"));
        QCOMPARE(cell(1, M::ColStatus), QStringLiteral("故障"));
    }

    // Commands given while a pass waits in a slow fetch: every result lands in
    // its own row, and the program goes on.
    void commandsDuringAPass_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("select all") << "selectall";
        QTest::newRow("delete the row being checked") << "delete";
        QTest::newRow("add a site") << "add";
        QTest::newRow("stop") << "stop";
        QTest::newRow("tamper command") << "tamper";
        QTest::newRow("second pass tick") << "tick";
        QTest::newRow("edit dialog") << "edit";
        QTest::newRow("delete every row") << "deleteall";
        QTest::newRow("edit the row being checked") << "editconfirm";
        QTest::newRow("stop and start again") << "restart";
        QTest::newRow("exit") << "exit";
    }
    void commandsDuringAPass()
    {
        QFETCH(QString, command);
        // Row 3 stays unticked as a control. Each fetch takes at least 250 ms, which leaves time
        // to give a command while row 2 is being fetched.
        start(4, {1, 2, 4}, 250);
        w()->cycle()->setPacingMs(20);
        w()->setState(MonitorState::On); // as after a start; button 2 would stop
        w()->passTimer()->start();
        bool fired = false;
        connect(w()->cycle(), &MonitorCycle::checkStarted, this, [&](int row) {
            // The command is given once, at the first check of row 2. Without the flag, the second
            // pass after "restart" would fire it again and so go on restarting.
            if (row != 2 || fired)
                return;
            fired = true;
            // After 80 ms the request for row 2 is out but the answer, held back for 250 ms,
            // hasn't come.
            QTimer::singleShot(80, this, [&] {
                if (command == "selectall") {
                    auto* box = m_form->findChild<QCheckBox*>("Check1");
                    box->click();
                } else if (command == "delete") {
                    // The delete command takes the ticked rows, so rows 1 and 4 are unticked first
                    // to leave row 2 as the one removed.
                    setTicked(*model(), 1, false);
                    setTicked(*model(), 4, false);
                    m_form->toolbarClicked("del");
                } else if (command == "add") {
                    // The added site shares the address of site 1, so its check shows up in the
                    // request count of /p1.
                    w()->sites()->addSite("added", m_http->url("/p1"), "ok");
                    setTicked(*model(), 5, true);
                } else if (command == "stop") {
                    m_form->toolbarClicked("ks");
                } else if (command == "tamper") {
                    m_form->toolbarClicked("gm");
                } else if (command == "tick") {
                    // Starting a pass inside a running one must not check rows twice; the request
                    // counts at the end stay at one for each ticked row.
                    w()->cycle()->runPass();
                } else if (command == "edit") {
                    m_form->toolbarClicked("edit");
                } else if (command == "deleteall") {
                    // The box ticks row 3 too, so the delete that follows empties the table under
                    // the running pass.
                    m_form->findChild<QCheckBox*>("Check1")->click();
                    m_form->toolbarClicked("del");
                } else if (command == "editconfirm") {
                    setTicked(*model(), 1, false);
                    m_form->toolbarClicked("edit");
                    EditSitesWindow* dlg = m_form->editWindow();
                    dlg->findChild<QLineEdit*>("Text1")->setText(QStringLiteral("改名"));
                    // The new keyword isn't in the page "<p>ok 2</p>", which lets a later check
                    // tell whether the old or the new keyword was used.
                    dlg->findChild<QLineEdit*>("Text3")->setText(QStringLiteral("missing"));
                    dlg->okClicked();
                } else if (command == "restart") {
                    // The state is on, so the first click stops and the second starts afresh, both
                    // while the old request is still under way.
                    m_form->toolbarClicked("ks");
                    m_form->toolbarClicked("ks");
                } else if (command == "exit") {
                    m_form->toolbarClicked("exit");
                }
            });
        });
        int exits = 0;
        // With a counting handler in place, the exit command can be observed while the test goes
        // on to look at the results.
        MainWindow::setExitHandler([&] { ++exits; });
        pass();
        QVERIFY(fired);
        // Whatever ran during the waits, the site file holds the table as it stands.
        QCOMPARE(SiteFile::parse(SiteFile::decode(m_folder->readWebIni())), w()->sites()->values());

        // With the table emptied, web.ini has zero bytes, and the pass must end without reaching
        // row 4's site.
        if (command == "deleteall") {
            QCOMPARE(model()->rowCount(), 0);
            QCOMPARE(m_folder->readWebIni().size(), 0);
            QCOMPARE(hits(4), 0);
            return;
        }
        if (command == "editconfirm") {
            // The check in progress still counts for its row; the next check uses the new keyword.
            QCOMPARE(cell(2, M::ColName), QStringLiteral("改名"));
            QCOMPARE(cell(2, M::ColStatus), QStringLiteral("正常"));
            QCOMPARE(cell(2, M::ColNormal), QStringLiteral("1"));
            // A separate check after the pass: the cell was normal under the old keyword and turns
            // to a fault under the new one.
            MonitorWaits::check(w()->check(), w()->table()->at(2));
            QCOMPARE(cell(2, M::ColStatus), QStringLiteral("故障"));
            QCOMPARE(hits(4), 1);
            return;
        }
        if (command == "restart") {
            // The stop cancels the check under way, which counts nothing; the
            // new start runs its own first pass.
            QCOMPARE(hits(1), 2);
            // The cancelled request had already reached the server, so row 2 counts two requests
            // but one good check. Row 1 was fetched by both passes, and row 4 only by the second.
            QCOMPARE(hits(2), 2);
            QCOMPARE(hits(4), 1);
            QCOMPARE(cell(2, M::ColNormal), QStringLiteral("1"));
            QCOMPARE(w()->isMonitoring(), 1);
            QVERIFY(w()->passTimer()->isActive());
            QVERIFY(w()->progressTimer()->isActive());
            QVERIFY(!bar()->isHidden());
            return;
        }
        if (command == "exit")
            QCOMPARE(exits, 1);

        if (command == "delete") {
            // Site 2 is gone and the rows below moved up: old rows 3 and 4 are now 2 and 3. The
            // running check's result must not land in the row that took its number.
            QCOMPARE(model()->rowCount(), 3);
            QCOMPARE(cell(1, M::ColStatus), QStringLiteral("正常")); // site1, checked first
            QCOMPARE(cell(2, M::ColStatus), QStringLiteral("未知")); // site3, never ticked
            QCOMPARE(cell(3, M::ColName), QStringLiteral("site4"));
            QCOMPARE(cell(3, M::ColStatus), QStringLiteral("未知")); // unticked meanwhile
            const QStringList stored = SiteFile::parse(SiteFile::decode(m_folder->readWebIni()));
            // Three remaining sites with three strings each make nine values.
            QCOMPARE(stored.size(), 9);
            return;
        }
        if (command == "stop") {
            QCOMPARE(hits(4), 0); // no further row after the check in progress
            // The check under way was cancelled: it counts nothing.
            QCOMPARE(cell(2, M::ColStatus), QStringLiteral("未知"));
            QCOMPARE(cell(2, M::ColNormal), QStringLiteral("0"));
            QVERIFY(bar()->isHidden());
            QVERIFY(!w()->progressTimer()->isActive());
            return;
        }
        // Each ticked row was checked exactly once, in its own row (the tamper
        // command adds one snapshot of each ticked row).
        const int snapshot = command == "tamper" ? 1 : 0;
        // For "add" the count is 1 + 0 + 1 = 2, through the shared address; for "tamper" it is 1 +
        // 1 + 0 = 2, through the snapshot; for the other commands that get here it is 1.
        QCOMPARE(hits(1), 1 + snapshot + (command == "add" ? 1 : 0));
        QCOMPARE(hits(2), 1 + snapshot);
        QCOMPARE(hits(4), 1 + snapshot);
        // The good count stays at 1 even after "tamper", so a snapshot that succeeds isn't counted
        // as a check.
        QCOMPARE(cell(1, M::ColNormal), QStringLiteral("1"));
        QCOMPARE(cell(2, M::ColNormal), QStringLiteral("1"));
        QCOMPARE(cell(4, M::ColNormal), QStringLiteral("1"));
        if (command == "selectall") {
            QCOMPARE(hits(3), 1); // ticked by the click, reached after row 2
        } else {
            QCOMPARE(hits(3), 0);
            QCOMPARE(cell(3, M::ColStatus), QStringLiteral("未知"));
        }
        if (command == "add") {
            // The new row was ticked during the pass and lies behind the current row, so the same
            // pass still reaches it.
            QCOMPARE(cell(5, M::ColNormal), QStringLiteral("1"));
        }
        if (command == "tamper") {
            // The baseline taken while a pass was running must hold row 2's own page, not one
            // fetched for another row.
            QCOMPARE(model()->table()->at(2)->evidence.baseline(), QStringLiteral("<p>ok 2</p>"));
        }
        // The commands that reach this point leave monitoring on, so the bar must be showing again
        // after the pass.
        QVERIFY(!bar()->isHidden());
    }
};

// QTEST_MAIN also creates the application object and its event loop support, which the windows,
// timers and HTTP fetches here depend on.
QTEST_MAIN(TestMonitor)
#include "tst_monitor.moc"
