/*
 * Runs the monitor against an HTTP server in the same process and judges it by two records: the
 * server's log of requests and the counters in the site rows. A typical test makes a folder, a
 * server and a session, adds sites whose pages hold the keyword "ok", ticks them and calls
 * startStopCommand(), which starts the cycle and, called again, stops it. Others run passes or
 * single checks directly. Where exact times matter, a ManualClock is put into the parallel
 * scheduler before the start, and the test moves time on itself; the requests still travel in real
 * time, so it waits for them separately.
 */
#include "events/SiteEvents.h"
#include "fetch/PageFetcher.h"
#include "monitor/MonitorCycle.h"
#include "monitor/MonitorSession.h"
#include "monitor/ParallelChecks.h"
#include "sites/SiteList.h"
#include "sites/SiteSettingsStore.h"
#include "sites/SiteTable.h"
#include "support/HttpFixture.h"
#include "support/ManualClock.h"
#include "support/MonitorWaits.h"
#include "support/TestFolder.h"

#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

// The scheduler in both ways of checking, against one loopback server that
// stands for several (each *.localhost name is a server of its own), with
// commands given while a check runs. Whatever the case, each server's own
// log shows its requests one at a time and at least the pacing pause apart,
// never more checks at once than allowed, and every result in its own row.
class TestScheduler : public QObject
{
    Q_OBJECT

    static constexpr int kPacingMs = 300;

    // The host name decides which server the scheduler sees, the path which site asked. The hosts
    // "a,a,b" give a.localhost/p1, a.localhost/p2 and b.localhost/p3, all on one port, so a hit on
    // /p2 belongs to site 2 whatever row it stands in by then.
    static QString siteUrl(const HttpFixture& http, const QString& host, int n)
    {
        return QStringLiteral("http://%1.localhost:%2/p%3").arg(host).arg(http.port()).arg(n);
    }

    // The most requests the server was answering at one time.
    static int mostAtOnce(const QList<ServedRequest>& served)
    {
        // Each request gives a +1 at its arrival and a -1 at its end; sorted by time, the highest
        // running sum is the answer. Requests at 0 to 150 and 100 to 250 give the sums 1, 2, 1, 0,
        // so 2. Pairs with equal times sort by the second value, which puts -1 before +1.
        QList<QPair<qint64, int>> marks;
        for (const ServedRequest& r : served) {
            marks.append({r.arrivedMs, 1});
            // A negative end marks a request that has not ended; its -1 goes to the very end, so
            // it counts as open until then.
            marks.append({r.endedMs < 0 ? std::numeric_limits<qint64>::max() : r.endedMs, -1});
        }
        // An end and a start at the same millisecond are one after the other.
        std::sort(marks.begin(), marks.end());
        int now = 0, most = 0;
        for (const auto& m : marks)
            most = qMax(most, now += m.second);
        return most;
    }

private slots:
    void scheduling_data()
    {
        QTest::addColumn<int>("parallel"); // 0: "依次检查"; else the checks at once
        QTest::addColumn<QString>("hosts");
        QTest::addColumn<QString>("action");
        // Counted from 1, with 0 for none. It names the row whose answer is held back and, except
        // for deleteAbove, the row the action is about to touch.
        QTest::addColumn<int>("slowRow");
        // The exact peak the server must have seen; for the stop rows only an upper limit.
        QTest::addColumn<int>("mostExpected");
        QTest::newRow("sequential, one server") << 0 << "a,a,a"
                                                << "" << 0 << 1;
        QTest::newRow("sequential, three servers") << 0 << "a,b,c"
                                                   << "" << 0 << 1;
        QTest::newRow("parallel, three servers at once") << 16 << "a,b,c"
                                                         << "" << 0 << 3;
        // The three sites on a take turns, so only one of them can run beside b: two at once
        // although 16 are allowed.
        QTest::newRow("parallel, a server shared by three sites") << 16 << "a,a,a,b"
                                                                  << "" << 0 << 2;
        // Six servers would allow six checks; here the limit of two decides.
        QTest::newRow("parallel, two at a time") << 2 << "a,b,c,d,e,f"
                                                 << "" << 0 << 2;
        QTest::newRow("parallel, a slow server holds up no other") << 16 << "a,b,c,d"
                                                                   << "slow" << 1 << 4;
        QTest::newRow("sequential, a row deleted during its check") << 0 << "a,b,c"
                                                                    << "delete" << 2 << 1;
        QTest::newRow("parallel, a row deleted during its check") << 16 << "a,a,b"
                                                                  << "delete" << 1 << 2;
        QTest::newRow("sequential, a row edited during its check") << 0 << "a,b,c"
                                                                   << "edit" << 2 << 1;
        QTest::newRow("parallel, a row edited during its check") << 16 << "a,b,b"
                                                                 << "edit" << 2 << 2;
        QTest::newRow("sequential, a row moved by a delete above it") << 0 << "a,b,c"
                                                                      << "deleteAbove" << 3 << 1;
        QTest::newRow("parallel, a row moved by a delete above it") << 16 << "a,b,c"
                                                                    << "deleteAbove" << 3 << 3;
        QTest::newRow("sequential, stop during a round") << 0 << "a,b,c"
                                                         << "stop" << 2 << 1;
        QTest::newRow("parallel, stop during a round") << 16 << "a,b,c,d"
                                                       << "stop" << 1 << 4;
    }
    void scheduling()
    {
        QFETCH(int, parallel);
        QFETCH(QString, hosts);
        QFETCH(QString, action);
        QFETCH(int, slowRow);
        QFETCH(int, mostExpected);

        TestFolder folder;
        HttpFixture http;
        MonitorSession session(folder.path());
        // Well above the longest delay of 1500 ms, so no held-back answer turns into a failure.
        session.fetcher()->setRequestTimeoutMs(5000);
        session.cycle()->setPacingMs(kPacingMs);
        CheckModeSettings mode;
        mode.mode = parallel ? CheckMode::Parallel : CheckMode::Sequential;
        // The table's 0 stands for the sequential mode and must not reach the settings as a number
        // of checks.
        mode.parallelChecks = parallel ? parallel : CheckModeSettings::kDefaultParallelChecks;
        session.setCheckMode(mode);

        const QStringList names = hosts.split(u',');
        SiteTable* table = session.table();
        QList<SiteRowRef> rows;
        for (int n = 1; n <= names.size(); ++n) {
            HttpRoute route;
            route.body = "<p>ok</p>";
            // 1500 ms is ten times the others' delay, so a scheduler that does not wait on the
            // slow server finishes the others first. 800 ms leaves the check under way when the
            // action comes 100 ms after its start.
            route.delayMs = n == slowRow ? (action == u"slow" ? 1500 : 800) : 150;
            http.setRoute(QStringLiteral("/p%1").arg(n), route);
            QVERIFY(session.sites()
                        ->addSite(QStringLiteral("site%1").arg(n),
                                  siteUrl(http, names.at(n - 1), n), QStringLiteral("ok"))
                        .ok());
            table->setChecked(n, true);
            // The refs are kept outside the table because a delete changes row numbers: rows.at(n
            // - 1) stays site n to the end of the test.
            rows.append(table->at(n));
        }
        // Where no row is slow the ref is empty, and both handlers below return at once.
        const SiteRowRef slow = slowRow ? rows.at(slowRow - 1) : SiteRowRef();

        bool acted = false;
        qint64 stoppedInMs = -1;
        int hitsAtStop = -1;
        bool othersDoneBeforeSlow = true;
        // The signal gives the row's number at that moment, so the row itself is looked up and
        // compared. The flag acted lets the command be given once only, even if the site is
        // checked again.
        connect(session.cycle(), &MonitorCycle::checkStarted, this, [&](int number) {
            if (!slow || acted || table->at(number) != slow)
                return;
            acted = true;
            QTimer::singleShot(100, this, [&] {
                if (action == u"delete") {
                    // The number is looked up when the delete is due, not when the check began.
                    table->remove(table->numberOf(slow));
                } else if (action == u"edit") {
                    // The page holds "ok" but not "missing", so a check that took its keyword at
                    // the end instead of at the start would fail here.
                    table->setSettings(slow, QStringLiteral("renamed"), slow->url,
                                       QStringLiteral("missing"));
                } else if (action == u"deleteAbove") {
                    table->remove(1);
                } else if (action == u"stop") {
                    QElapsedTimer clock;
                    clock.start();
                    // A failed QCOMPARE leaves only this lambda; stoppedInMs then stays at -1 and
                    // the wait for it further down fails the test.
                    QCOMPARE(session.cycle()->startStopCommand(), MonitorCycle::StartStop::Stopped);
                    const bool idle = QTest::qWaitFor(
                        [&] { return session.fetcher()->activeTransfers() == 0; }, 100);
                    Q_UNUSED(idle); // the time taken says it
                    stoppedInMs = clock.elapsed();
                    // Taken after the wait for the transfers to end, so that requests already on
                    // their way are in the count.
                    hitsAtStop = int(http.served().size());
                }
            });
        });
        connect(session.events(), &SiteEvents::checkFinished, this,
                [&](const CheckFinished& finished) {
                    if (!slow || finished.site != slow->id || action != u"slow")
                        return;
                    for (const SiteRowRef& row : std::as_const(rows)) {
                        // Runs when the slow check ends: by then each other row must have exactly
                        // one success. The flag is compared after the round, outside the handler.
                        if (row != slow && row->counters.normal != 1)
                            othersDoneBeforeSlow = false;
                    }
                });

        QCOMPARE(session.cycle()->startStopCommand(), MonitorCycle::StartStop::Started);
        // A row no longer in the table counts as done, since a deleted site may never get a
        // result.
        const auto roundDone = [&] {
            return std::all_of(rows.cbegin(), rows.cend(), [&](const SiteRowRef& row) {
                return table->numberOf(row) == 0 ||
                       row->counters.normal + row->counters.failed >= 1;
            });
        };
        if (action == u"stop") {
            QTRY_VERIFY_WITH_TIMEOUT(stoppedInMs >= 0, 10000);
            // A stopped round never completes, so the command is waited for instead. The extra 600
            // ms is twice the pacing pause, time enough for a request started wrongly after the
            // stop to show in the log.
            QTest::qWait(kPacingMs + 300);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(roundDone(), 20000);
            QVERIFY(MonitorWaits::checksDone(session.cycle()));
            session.cycle()->startStopCommand();
        }

        // Each server's own log: one request at a time, the pacing pause apart.
        const QList<ServedRequest> served = http.served();
        // All names lead to one listener, so the host in the log is what tells the servers apart.
        // Appending keeps the log's order, which makes neighbours in a list successive requests to
        // the same server.
        QHash<QByteArray, QList<ServedRequest>> byHost;
        for (const ServedRequest& r : served)
            byHost[r.host].append(r);
        for (auto it = byHost.cbegin(); it != byHost.cend(); ++it) {
            const QList<ServedRequest>& list = it.value();
            for (qsizetype i = 1; i < list.size(); ++i) {
                const ServedRequest& before = list.at(i - 1);
                const ServedRequest& after = list.at(i);
                // A request with no end before the next one arrived counts as an overlap too.
                QVERIFY2(before.endedMs >= 0 && after.arrivedMs >= before.endedMs,
                         qPrintable(QString::fromLatin1(it.key()) + u" overlaps"_s));
                // Measured from arrival to arrival, not from the end of the answer. The 20 ms are
                // leeway for the way to the server: with a pause of 300 ms, 280 passes and 279
                // fails.
                QVERIFY2(after.arrivedMs - before.arrivedMs >= kPacingMs - 20,
                         qPrintable(QString::fromLatin1(it.key()) + u" "_s +
                                    QString::number(after.arrivedMs - before.arrivedMs)));
            }
        }
        // Equality shows that checks really ran side by side, not only that they kept within the
        // limit. A stop can cut the round short of its peak.
        if (action != u"stop")
            QCOMPARE(mostAtOnce(served), mostExpected);
        else
            QVERIFY(mostAtOnce(served) <= mostExpected);

        // Every result in its own row: a row counts what its own path served.
        for (int n = 1; n <= rows.size(); ++n) {
            const SiteRowRef& row = rows.at(n - 1);
            if (table->numberOf(row) == 0)
                continue;
            // Hits are counted by path, which stays with the site. After deleteAbove site 3 stands
            // in row 2 but still owns /p3, so a result put into the row by its old number would
            // make the two counts differ.
            const int own = http.hits(QStringLiteral("/p%1").arg(n));
            const int counted = int(row->counters.normal + row->counters.failed);
            if (row == slow && action == u"stop")
                QCOMPARE(counted, 0); // cancelled: counts nothing
            else if (action == u"stop")
                QVERIFY(counted <= own); // each check under way was cancelled
            else
                QCOMPARE(counted, own);
        }
        if (action == u"edit") {
            QCOMPARE(slow->name, QStringLiteral("renamed"));
            QCOMPARE(slow->outcome.kind, CheckOutcome::Kind::Success); // the keyword it began with
        }
        if (action == u"deleteAbove") {
            // Row 1 went while row 3 was being checked, so the site now has number 2 and its
            // result must have followed it.
            QCOMPARE(table->numberOf(slow), 2);
            QCOMPARE(slow->counters.normal, 1);
        }
        if (action == u"delete")
            QCOMPARE(table->numberOf(slow), 0);
        if (action == u"slow")
            QVERIFY(othersDoneBeforeSlow);
        if (action == u"stop") {
            // The same 100 ms that the wait in the handler allowed; on failure the time taken is
            // printed.
            QVERIFY2(stoppedInMs >= 0 && stoppedInMs <= 100,
                     qPrintable(QString::number(stoppedInMs)));
            QCOMPARE(session.state(), MonitorState::Off);
            QCOMPARE(int(http.served().size()), hitsAtStop); // nothing started after the stop
        }
    }

    // A change of the way of checking applies to a monitor already running.
    void modeChangesWhileRunning()
    {
        TestFolder folder;
        HttpFixture http;
        MonitorSession session(folder.path());
        session.cycle()->setPacingMs(50);
        for (int n = 1; n <= 3; ++n) {
            HttpRoute route;
            route.body = "<p>ok</p>";
            // Far longer than the pause of 50 ms, so checks that are allowed to run together do
            // overlap at the server.
            route.delayMs = 300;
            http.setRoute(QStringLiteral("/p%1").arg(n), route);
            QVERIFY(session.sites()
                        ->addSite(QStringLiteral("s%1").arg(n),
                                  siteUrl(http, QStringLiteral("h%1").arg(n), n), "ok")
                        .ok());
            session.table()->setChecked(n, true);
        }
        session.cycle()->startStopCommand();
        // The first pass is still under way here, so the new mode set below meets a monitor in the
        // middle of its work.
        QCOMPARE(session.state(), MonitorState::Starting);
        CheckModeSettings mode;
        mode.mode = CheckMode::Parallel;
        session.setCheckMode(mode);
        // The pass hands over at its next row: the two left run side by side.
        QTRY_VERIFY_WITH_TIMEOUT(session.cycle()->parallel()->isRunning(), 5000);
        QCOMPARE(session.state(), MonitorState::On);
        QTRY_VERIFY_WITH_TIMEOUT(session.table()->at(3)->counters.normal == 1, 5000);
        // Two and not three: the first site was already being checked in the sequential pass, and
        // only the other two ran together.
        QCOMPARE(mostAtOnce(http.served()), 2);
        session.cycle()->startStopCommand();
        // No wait comes before this check: the stop must have ended the parallel run by the time
        // the command returns.
        QVERIFY(!session.cycle()->parallel()->isRunning());
    }

    // A site's own interval in "依次检查" rounds up to whole passes.
    void sequentialIntervalInWholePasses_data()
    {
        QTest::addColumn<int>("intervalSeconds");
        QTest::addColumn<int>("checks"); // of four passes of 40 s
        QTest::newRow("the pass interval") << 0 << 4;
        QTest::newRow("shorter than a pass") << 30 << 4;
        QTest::newRow("one pass") << 40 << 4;
        // 41 s does not fit into one pass of 40 s, so it becomes two: the site is checked in
        // passes 1 and 3.
        QTest::newRow("a second more: two passes") << 41 << 2;
        // 100 / 40 is 2.5, rounded up to three passes: checked in passes 1 and 4.
        QTest::newRow("three passes") << 100 << 2;
        // 200 s is five passes, so only the first of the four checks the site.
        QTest::newRow("longer than four passes") << 200 << 1;
    }
    void sequentialIntervalInWholePasses()
    {
        QFETCH(int, intervalSeconds);
        QFETCH(int, checks);
        TestFolder folder;
        HttpFixture http;
        MonitorSession session(folder.path());
        session.cycle()->setPacingMs(1);
        HttpRoute route;
        route.body = "<p>ok</p>";
        http.setRoute(QStringLiteral("/p1"), route);
        QVERIFY(session.sites()->addSite("s1", http.url(QStringLiteral("/p1")), "ok").ok());
        session.table()->setChecked(1, true);
        // The settings are read, changed in one field and written back whole, so the site's other
        // values stay as they were.
        SiteSettings settings = session.siteSettings()->settings(session.table()->at(1)->id);
        settings.timing.intervalSeconds = intervalSeconds;
        QVERIFY(session.siteSettings()->setSettings(session.table()->at(1)->id, settings).ok());
        // Passes of 40 s, run one after another rather than waited for.
        session.passTimer()->setInterval(40000);
        // Each pass is waited for before the next begins. What is due is counted in passes, not by
        // the time gone by, so four passes stand for 160 s without taking them.
        for (int pass = 0; pass < 4; ++pass) {
            session.cycle()->runPass();
            QVERIFY(MonitorWaits::passEnded(session.cycle()));
        }
        QCOMPARE(http.hits(QStringLiteral("/p1")), checks);
    }

    // The site's own failures in a row ring the alarm, and its own successes
    // in a row end the outage.
    void ownAlarmAndRecovery_data()
    {
        QTest::addColumn<int>("failuresToAlarm");
        QTest::addColumn<int>("successesToRecover");
        QTest::addColumn<QString>("results");   // f: failure, s: success
        QTest::addColumn<QList<int>>("alarms"); // the alarm cell after each check
        QTest::addColumn<QString>("states");    // the health changes told, in order
        // The second failure in a row rings first, and each further one adds to the cell: 0, 1, 2,
        // 3. The success adds nothing and does not clear it, so the last value is 3 again.
        QTest::newRow("today's rule") << 2 << 1 << "ffffs" << QList<int>{0, 1, 2, 3, 3} << "DU";
        // With one failure enough, the outage starts and ends at once each time, so three checks
        // tell three changes.
        QTest::newRow("the first failure rings") << 1 << 1 << "fsf" << QList<int>{1, 1, 2} << "DUD";
        QTest::newRow("three failures") << 3 << 1 << "fffff" << QList<int>{0, 0, 1, 2, 3} << "D";
        // The success in the third place starts the count of failures anew: the alarm comes at the
        // sixth check, not at the fourth.
        QTest::newRow("a success between")
            << 3 << 1 << "ffsfff" << QList<int>{0, 0, 0, 0, 0, 1} << "UD";
        // The two successes end the outage. The single failure after them is again only the first
        // of two, so it neither rings nor tells a new outage.
        QTest::newRow("two successes to recover")
            << 2 << 2 << "ffssfss" << QList<int>{0, 1, 1, 1, 1, 1, 1} << "DU";
        // Two successes of the three needed are lost to the failure, and only the last three in a
        // row end the outage. That failure does not ring though the site is still down, as the
        // successes before it broke the run of failures.
        QTest::newRow("a failure breaks the recovery")
            << 2 << 3 << "ffssfsss" << QList<int>{0, 1, 1, 1, 1, 1, 1, 1} << "DU";
    }
    void ownAlarmAndRecovery()
    {
        QFETCH(int, failuresToAlarm);
        QFETCH(int, successesToRecover);
        QFETCH(QString, results);
        QFETCH(QList<int>, alarms);
        QFETCH(QString, states);
        TestFolder folder;
        HttpFixture http;
        MonitorSession session(folder.path());
        QVERIFY(session.sites()->addSite("s1", http.url(QStringLiteral("/p")), "ok").ok());
        const SiteRowRef row = session.table()->at(1);
        SiteSettings settings = session.siteSettings()->settings(row->id);
        settings.timing.failuresToAlarm = failuresToAlarm;
        settings.timing.successesToRecover = successesToRecover;
        QVERIFY(session.siteSettings()->setSettings(row->id, settings).ok());
        QString told;
        // Connected before the first check, so that no change is missed; a change to anything but
        // Down is written as U.
        connect(session.events(), &SiteEvents::stateChanged, this,
                [&](const SiteStateChange& change) {
                    told += change.to == SiteHealth::Down ? u'D' : u'U';
                });
        for (int i = 0; i < results.size(); ++i) {
            HttpRoute route;
            route.body = results.at(i) == u's' ? "<p>ok</p>" : "<p>gone</p>";
            http.setRoute(QStringLiteral("/p"), route);
            // The cycle is never started here. One row is checked at a time and waited for, so the
            // route set just above decides this result and the cell can be read straight after.
            MonitorWaits::check(session.check(), row);
            QCOMPARE(int(row->counters.alarms), alarms.at(i));
        }
        // The first failure's "U" is not told: the site was never up.
        QCOMPARE(told, results.startsWith(u's') ? u"U"_s + states : states);
    }

    void parallelChecksKeptInBounds_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("kept");
        // A number out of range is moved to the nearest bound, not refused: 1 becomes 2, 65
        // becomes 64.
        QTest::newRow("below") << 1 << 2;
        QTest::newRow("lowest") << 2 << 2;
        QTest::newRow("default") << 16 << 16;
        QTest::newRow("highest") << 64 << 64;
        QTest::newRow("above") << 65 << 64;
    }
    void parallelChecksKeptInBounds()
    {
        QFETCH(int, asked);
        QFETCH(int, kept);
        TestFolder folder;
        MonitorSession session(folder.path());
        QCOMPARE(session.checkMode().mode, CheckMode::Sequential); // the default
        CheckModeSettings mode;
        mode.mode = CheckMode::Parallel;
        mode.parallelChecks = asked;
        session.setCheckMode(mode);
        // Read back from the session, because the mode passed in still holds the number asked for.
        QCOMPARE(session.checkMode().parallelChecks, kept);
    }
    // "同时检查" wakes when the earliest site falls due or a server's pause
    // ends, on the injected clock: a recheck starts at the very millisecond
    // its interval is over, a site sharing a server at the end of the pause.
    void wakesWhenDue_data()
    {
        QTest::addColumn<QString>("hosts");
        QTest::addColumn<QList<int>>("intervals"); // seconds; 0: the pass interval
        QTest::addColumn<int>("site");             // whose second request is timed
        QTest::addColumn<qint64>("secondAtMs");    // by the clock
        // The intervals of 0 fall back to the pass interval, so the recheck is expected at 65535
        // ms.
        QTest::newRow("the pass interval") << "a,b" << QList<int>{0, 0} << 1 << qint64(65535);
        QTest::newRow("its own interval, the earliest")
            << "a,b" << QList<int>{45, 30} << 2 << qint64(30000);
        // The clock passes 30000 on the way, where site 2 falls due; site 1 must still wait for
        // its own 45000.
        QTest::newRow("the later of two intervals")
            << "a,b" << QList<int>{45, 30} << 1 << qint64(45000);
        // What is timed here is site 2's first check, the second request to the server that both
        // share.
        QTest::newRow("a shared server's pause")
            << "a,a" << QList<int>{0, 0} << 2 << qint64(kPacingMs);
    }
    void wakesWhenDue()
    {
        QFETCH(QString, hosts);
        QFETCH(QList<int>, intervals);
        QFETCH(int, site);
        QFETCH(qint64, secondAtMs);

        TestFolder folder;
        HttpFixture http;
        MonitorSession session(folder.path());
        session.cycle()->setPacingMs(kPacingMs);
        auto* clock = new ManualClock;
        // Set before the start, so that the first checks and the times reckoned from them already
        // go by this clock, which moves only through advance().
        session.cycle()->parallel()->setClock(clock);
        CheckModeSettings mode;
        mode.mode = CheckMode::Parallel;
        session.setCheckMode(mode);
        const QStringList names = hosts.split(u',');
        for (int n = 1; n <= names.size(); ++n) {
            HttpRoute route;
            route.body = "<p>ok</p>";
            http.setRoute(QStringLiteral("/p%1").arg(n), route);
            QVERIFY(session.sites()
                        ->addSite(QStringLiteral("s%1").arg(n), siteUrl(http, names.at(n - 1), n),
                                  QStringLiteral("ok"))
                        .ok());
            const SiteRowRef row = session.table()->at(n);
            SiteSettings settings = session.siteSettings()->settings(row->id);
            settings.timing.intervalSeconds = intervals.at(n - 1);
            QVERIFY(session.siteSettings()->setSettings(row->id, settings).ok());
            session.table()->setChecked(n, true);
        }
        const QString path = QStringLiteral("/p%1").arg(site);
        const auto checked = [&](int times) {
            return session.table()->at(site)->counters.normal == times;
        };
        QCOMPARE(session.cycle()->startStopCommand(), MonitorCycle::StartStop::Started);
        // The two branches expect different counts: on the shared server site 2 goes from no
        // request to one, otherwise the timed site goes from one to two.
        if (secondAtMs == kPacingMs) {
            // The second site on the server waits for the pause alone.
            QTRY_VERIFY(session.table()->at(1)->counters.normal == 1);
            QCOMPARE(clock->wakeAtMs(), secondAtMs);
            // One millisecond short of the pause, 299 of 300: nothing may start yet.
            clock->advance(secondAtMs - 1);
            // The clock stands still but the network does not: these 50 ms of real time let a
            // request sent too early reach the server and be counted.
            QTest::qWait(50);
            QCOMPARE(http.hits(path), 0);
            clock->advance(1);
            QTRY_VERIFY(checked(1));
            QCOMPARE(http.hits(path), 1);
        } else {
            // Both first checks must be over while the clock still shows 0, as the due times below
            // are reckoned from there.
            QTRY_VERIFY(session.table()->at(1)->counters.normal == 1 &&
                        session.table()->at(2)->counters.normal == 1);
            // One wake, set for the earliest site due.
            qint64 earliest = std::numeric_limits<qint64>::max();
            for (int seconds : std::as_const(intervals))
                earliest = qMin<qint64>(earliest, seconds ? seconds * 1000LL : 65535);
            // For intervals of 45 and 30 s the wake is at 30000 in both rows, whichever site is
            // being timed.
            QCOMPARE(clock->wakeAtMs(), earliest);
            clock->advance(secondAtMs - 1);
            QTest::qWait(50);
            QCOMPARE(http.hits(path), 1);
            // The last millisecond makes the site due, so its second check has to follow without
            // any further move of the clock.
            clock->advance(1);
            QTRY_VERIFY(checked(2));
            QCOMPARE(http.hits(path), 2);
        }
        session.cycle()->startStopCommand();
        QCOMPARE(clock->wakeAtMs(), -1); // stopped: no wake left
    }

    // A request held back on its way (a busy moment here) reaches its server
    // late: the pause to the next request to that server runs from when the
    // connection came, not from when the check began.
    void pauseRunsFromTheConnection()
    {
        TestFolder folder;
        HttpFixture http;
        MonitorSession session(folder.path());
        session.cycle()->setPacingMs(kPacingMs);
        auto* clock = new ManualClock;
        session.cycle()->parallel()->setClock(clock);
        CheckModeSettings mode;
        mode.mode = CheckMode::Parallel;
        session.setCheckMode(mode);
        for (int n = 1; n <= 2; ++n) {
            HttpRoute route;
            route.body = "<p>ok</p>";
            http.setRoute(QStringLiteral("/p%1").arg(n), route);
            QVERIFY(session.sites()
                        ->addSite(QStringLiteral("s%1").arg(n),
                                  siteUrl(http, QStringLiteral("shared"), n), "ok")
                        .ok());
            session.table()->setChecked(n, true);
        }
        // After this call returns, control does not go back to the event loop until the clock has
        // moved to 100, so the connection is seen with the clock at 100 although the check began
        // at 0.
        QCOMPARE(session.cycle()->startStopCommand(), MonitorCycle::StartStop::Started);
        // The first check began at 0; its connection comes at 100.
        clock->advance(100);
        QTRY_VERIFY(session.table()->at(1)->counters.normal == 1);
        // Takes a time by the clock, not a step: from 100, the calls below move it by 200, 99 and
        // 1 to reach 300, 399 and 400. The times must rise from call to call. The hits are read
        // after a short real wait, so a request sent too early is seen.
        const auto secondAt = [&](qint64 ms) {
            clock->advance(ms - clock->nowMs());
            QTest::qWait(50);
            return http.hits(QStringLiteral("/p2"));
        };
        QCOMPARE(secondAt(kPacingMs), 0); // the pause from the start is not enough
        QCOMPARE(secondAt(100 + kPacingMs - 1), 0);
        // 100 for the connection and 300 for the pause: at 400 the second site's request goes out.
        QCOMPARE(secondAt(100 + kPacingMs), 1);
        QTRY_VERIFY(session.table()->at(2)->counters.normal == 1);
        session.cycle()->startStopCommand();
    }

    // A site ticked while "同时检查" runs is checked at once, and one
    // unticked while it waits for its time is not checked when it comes.
    void tickedWhileRunning()
    {
        TestFolder folder;
        HttpFixture http;
        MonitorSession session(folder.path());
        session.cycle()->setPacingMs(kPacingMs);
        auto* clock = new ManualClock;
        session.cycle()->parallel()->setClock(clock);
        CheckModeSettings mode;
        mode.mode = CheckMode::Parallel;
        session.setCheckMode(mode);
        // Both sites are added but neither is ticked; the ticks come one by one below.
        for (int n = 1; n <= 2; ++n) {
            HttpRoute route;
            route.body = "<p>ok</p>";
            http.setRoute(QStringLiteral("/p%1").arg(n), route);
            QVERIFY(session.sites()
                        ->addSite(QStringLiteral("s%1").arg(n),
                                  siteUrl(http, QStringLiteral("h%1").arg(n), n), "ok")
                        .ok());
        }
        SiteTable* table = session.table();
        table->setChecked(1, true);
        QCOMPARE(session.cycle()->startStopCommand(), MonitorCycle::StartStop::Started);
        QTRY_VERIFY(table->at(1)->counters.normal == 1);
        clock->advance(1000);
        // The clock is not moved after this tick, so the tick itself must start the check. It
        // happens at 1000, which is where the site's next due time is reckoned from.
        table->setChecked(2, true);
        QTRY_VERIFY(table->at(2)->counters.normal == 1);
        table->setChecked(1, false);
        // Takes the clock to 71000, past 65535, where site 1 would have been due, and past site
        // 2's time as well.
        clock->advance(70000);
        QTest::qWait(50);
        // Site 1 still has only its first request: the untick came before its time and must hold
        // when that time passes.
        QCOMPARE(http.hits(QStringLiteral("/p1")), 1);
        QTRY_VERIFY(table->at(2)->counters.normal == 2); // due at 66,535 ms
        table->setChecked(1, true);                      // overdue: at once
        QTRY_VERIFY(table->at(1)->counters.normal == 2);
        session.cycle()->startStopCommand();
    }

    // Many sites' first checks at once, each answer setting a cookie: every
    // check keeps its site's cookie jar while others' first checks add theirs,
    // and each ends in its own row with its own cookie.
    void manyFirstChecksAtOnce()
    {
        // Far more sites than may be checked at once: with the highest limit of 64, at least seven
        // lots are needed, so first checks keep starting while others are still running.
        constexpr int kSites = 400;
        TestFolder folder;
        HttpFixture http;
        HttpRoute route;
        route.body = "<p>ok</p>";
        route.delayMs = 20;
        // Each site has a host name of its own, so the same cookie is set for 400 different
        // servers.
        route.headers = {{"Set-Cookie", "visit=1; Path=/"}};
        MonitorSession session(folder.path());
        session.fetcher()->setRequestTimeoutMs(10000);
        session.cycle()->setPacingMs(kPacingMs);
        CheckModeSettings mode;
        mode.mode = CheckMode::Parallel;
        mode.parallelChecks = CheckModeSettings::kMaxParallelChecks;
        session.setCheckMode(mode);
        SiteTable* table = session.table();
        for (int n = 1; n <= kSites; ++n) {
            http.setRoute(QStringLiteral("/p%1").arg(n), route);
            QVERIFY(session.sites()
                        ->addSite(QStringLiteral("site%1").arg(n),
                                  siteUrl(http, QStringLiteral("h%1").arg(n), n),
                                  QStringLiteral("ok"))
                        .ok());
            table->setChecked(n, true);
        }
        QCOMPARE(session.cycle()->startStopCommand(), MonitorCycle::StartStop::Started);
        // Failures count as done too, so that a failed check ends the wait and is reported by the
        // comparison of each row below, not as a timeout.
        const auto checked = [&] {
            for (int n = 1; n <= kSites; ++n) {
                if (table->at(n)->counters.normal + table->at(n)->counters.failed < 1)
                    return false;
            }
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(checked(), 30000);
        session.cycle()->startStopCommand();
        // Exactly one success for each row: a result put into another site's row would leave one
        // row at 0 and another at 2. The monitor is stopped first, so no new check is started
        // while the rows are read.
        for (int n = 1; n <= kSites; ++n)
            QCOMPARE(table->at(n)->counters.normal, 1);
    }
};

QTEST_MAIN(TestScheduler)
#include "tst_scheduler.moc"
