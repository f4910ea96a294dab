// The history file: what it keeps, how it counts uptime across its tiers,
// what survives a restart or a killed process, and what happens when the
// folder cannot take it.

#include "events/SiteEvents.h"
#include "fetch/PageFetcher.h"
#include "history/HistoryReader.h"
#include "history/HistorySchema.h"
#include "history/HistoryStore.h"
#include "history/HistoryTime.h"
#include "history/SqliteConnection.h"
#include "history/SqliteStatement.h"
#include "monitor/MonitorSession.h"
#include "monitor/SiteCheck.h"
#include "sites/SiteTable.h"
#include "support/HttpFixture.h"
#include "support/MonitorWaits.h"
#include "support/TestFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

using namespace HistoryTime;

namespace {
// The main site of the tests; kSite + 1 and its successors serve as other sites whose records must
// not mix with its own.
constexpr SiteId kSite = 7;
// At this spacing 1,320 checks span 1,319 × 65.5 s = 86,394.5 s, just under a day. A series that
// ends one second ago thus begins 4.5 seconds inside a 24-hour period, and all of it counts.
constexpr qint64 kPassMs = 65500;
// Eight hours ahead of UTC, so a local day begins at 16:00 UTC and a mix-up of local and UTC days
// changes the figures.
const QByteArray kZone = QByteArrayLiteral("Asia/Shanghai");

// This clock is shared by the processes of one machine and ignores changes of the wall time, so a
// stamp printed by a child can be compared with one taken in the parent. Parts of a millisecond
// are cut off: 12 s and 345,678,901 ns give 12345.
qint64 monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A fixed "now" on a local day boundary that is not UTC's.
qint64 fixedNow()
{
    // The date and time are read in the local zone, so the instant depends on TZ at the call. In
    // the tests' own zone it is 04:34:56.789 UTC. A test that changes the zone has to do so before
    // calling this.
    return QDateTime(QDate(2026, 6, 15), QTime(12, 34, 56, 789)).toMSecsSinceEpoch();
}

// Builds a check whose fields agree with each other: an up check has an answer, a found keyword,
// times and bytes, while a down one was refused and received nothing. Tamper verdict, maintenance
// and slowness keep their defaults, so a test that needs a mixed case changes the fields
// afterwards.
CheckFinished check(SiteId site, qint64 atMs, bool up, const QString& reason = {})
{
    CheckFinished event;
    event.site = site;
    event.at = QDateTime::fromMSecsSinceEpoch(atMs);
    event.kind = up ? CheckOutcome::Kind::Success : CheckOutcome::Kind::Error;
    event.httpStatus = up ? 200 : 0;
    event.failure = up ? FetchFailure::None : FetchFailure::Refused;
    event.reason = reason;
    event.keywordFound = up;
    event.times.totalMs = up ? 120.4 : 0;
    event.times.firstByteMs = up ? 80 : 0;
    event.bytes = up ? 16384 : 0;
    return event;
}

// Leaves downSince unset. Tests of when an outage began set it themselves, because the start is
// then taken from there and not from the time of the change.
SiteStateChange stateChange(SiteId site, qint64 atMs, SiteHealth from, SiteHealth to,
                            const QString& reason = {})
{
    SiteStateChange event;
    event.site = site;
    event.at = QDateTime::fromMSecsSinceEpoch(atMs);
    event.from = from;
    event.to = to;
    event.reason = reason;
    return event;
}

// Waits for the first status after open(). The status is read first because a change that was
// already told would not reach a spy made now, and the wait would run out its 10 seconds. A first
// status other than Ready gives false, as does no status at all.
bool waitReady(HistoryStore& store)
{
    if (store.status() != HistoryStatus::Closed)
        return store.status() == HistoryStatus::Ready;
    QSignalSpy spy(&store, &HistoryStore::statusChanged);
    if (!spy.wait(10000))
        return false;
    return store.status() == HistoryStatus::Ready;
}

// Gives the first column of the first row. No row and a failed query both give an empty string, so
// a comparison with an expected text fails in either case.
QString singleText(SqliteConnection& db, const char* sql)
{
    SqliteStatement statement(db, sql);
    return statement.step() == SqliteStatement::Row ? statement.text(0) : QString();
}

// Keeps the order in which the signals came. The signal's third argument, a text, is left out; the
// test of damaged files reads it from the spy itself.
QList<std::pair<int, int>> statusesOf(const QSignalSpy& spy)
{
    QList<std::pair<int, int>> statuses;
    for (const QList<QVariant>& arguments : spy)
        statuses.append(
            {int(arguments[0].value<HistoryStatus>()), int(arguments[1].value<HistoryProblem>())});
    return statuses;
}

// Version 2's tables, as that program made them.
const char* const kVersion2Tables = R"sql(
CREATE TABLE checks(site INTEGER NOT NULL, at INTEGER NOT NULL, flags INTEGER NOT NULL,
  http_status INTEGER NOT NULL, total_ms INTEGER NOT NULL, lookup_ms INTEGER NOT NULL,
  connect_ms INTEGER NOT NULL, tls_ms INTEGER NOT NULL, first_byte_ms INTEGER NOT NULL,
  bytes INTEGER NOT NULL, reason TEXT, PRIMARY KEY(site, at)) WITHOUT ROWID;
CREATE TABLE hourly(site INTEGER NOT NULL, hour INTEGER NOT NULL, checks INTEGER NOT NULL,
  ups INTEGER NOT NULL, downs INTEGER NOT NULL, answered INTEGER NOT NULL,
  min_ms INTEGER NOT NULL, sum_ms INTEGER NOT NULL, max_ms INTEGER NOT NULL,
  PRIMARY KEY(site, hour)) WITHOUT ROWID;
CREATE TABLE daily(site INTEGER NOT NULL, day INTEGER NOT NULL, checks INTEGER NOT NULL,
  ups INTEGER NOT NULL, downs INTEGER NOT NULL, answered INTEGER NOT NULL,
  min_ms INTEGER NOT NULL, sum_ms INTEGER NOT NULL, max_ms INTEGER NOT NULL,
  PRIMARY KEY(site, day)) WITHOUT ROWID;
CREATE TABLE outages(id INTEGER PRIMARY KEY, site INTEGER NOT NULL, start_ms INTEGER NOT NULL,
  end_ms INTEGER, reason TEXT NOT NULL, alarm_sent INTEGER NOT NULL DEFAULT 0);
CREATE TABLE tamper_events(id INTEGER PRIMARY KEY, site INTEGER NOT NULL, at INTEGER NOT NULL,
  summary TEXT NOT NULL, first_suspicious TEXT NOT NULL);
CREATE TABLE alerts(id INTEGER PRIMARY KEY, site INTEGER NOT NULL, at INTEGER NOT NULL,
  channel TEXT NOT NULL, recipient TEXT NOT NULL, delivered INTEGER NOT NULL,
  detail TEXT NOT NULL);
PRAGMA user_version = 2;
)sql";

// What the child processes do.
int childWrite(const QString& folder)
{
    // Runs in a process of its own so that it can be killed midway. The word "ready" tells the
    // parent that the file is open, and the delay before the kill counts from there.
    HistoryStore store;
    store.open(folder);
    if (!waitReady(store))
        return 3;
    std::printf("ready\n");
    // Output to a pipe is buffered, and whatever is still in the buffer is lost when the process
    // is killed, so each report is flushed at once.
    std::fflush(stdout);
    // Starting an hour back keeps all stamps in the past, as the last one is only 100,000 ms, or
    // 100 seconds, after base. One millisecond per check also gives each its own key of site and
    // time.
    const qint64 base = QDateTime::currentMSecsSinceEpoch() - kHourMs;
    for (qint64 n = 1; n <= 100000; ++n) {
        store.recordCheck(check(kSite, base + n, n % 50 != 0, QStringLiteral("连接被拒绝")));
        // Every twentieth check reports its number and the time, which tells the parent what had
        // been handed over by when. The pauses alone add up to 5,000 × 2 ms = 10 seconds, longer
        // than the latest kill, so the loop does not run out first.
        if (n % 20 == 0) {
            std::printf("%lld %lld\n", static_cast<long long>(n),
                        static_cast<long long>(monotonicMs()));
            std::fflush(stdout);
            QThread::msleep(2);
        }
    }
    return 0;
}

// The file may not grow past 1 MiB until the limit is lifted: the kernel's
// own "file too large", then room again.
int childDiskFullThenFreed(const QString& folder)
{
    // The default action of this signal would end the process at the size limit. Ignored, it lets
    // the write fail with an error, which is what the store has to cope with.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlim_t hard = limit.rlim_max;
    // Only the soft limit goes down. A process may raise that again as far as its hard limit,
    // which is how room is made later without special rights.
    limit.rlim_cur = 1024 * 1024;
    setrlimit(RLIMIT_FSIZE, &limit);
    HistoryStore store;
    store.open(folder, {}, {.gatherMs = 10, .retryMs = 5});
    QSignalSpy spy(&store, &HistoryStore::statusChanged);
    if (store.status() == HistoryStatus::Closed && !spy.wait(10000))
        return 5;
    // 400 characters of three UTF-8 bytes each make 1,200 bytes a reason, so the 4,000 checks
    // allowed below carry about 4.8 MB, far more than the 1 MiB limit.
    const QString longReason = QString(400, QChar(0x9519));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    int handed = 0;
    for (; handed < 4000 && store.status() != HistoryStatus::Stalled; ++handed) {
        store.recordCheck(check(kSite, now - handed, false, longReason));
        // The flush pushes the checks towards the file, and the event loop can then deliver a
        // status change, which the loop's condition looks for.
        if (handed % 100 == 0) {
            store.flush();
            QCoreApplication::processEvents();
        }
    }
    // Without a stall the rest would prove nothing about waiting records, so a separate exit code
    // tells the parent that the limit was not felt.
    if (store.status() != HistoryStatus::Stalled)
        return 6;
    // What comes while the disk is full waits, through tries that fail.
    for (int n = 0; n < 50; ++n, ++handed) {
        // Another site is used because now - n repeats times from the first loop, and the same
        // site and time would make the same key. The count in handed goes on, as these checks too
        // must reach the file.
        store.recordCheck(check(kSite + 1, now - n, true));
        store.flush();
    }
    QCoreApplication::processEvents();
    limit.rlim_cur = hard;
    setrlimit(RLIMIT_FSIZE, &limit);
    // The next try writes what waited.
    (void)QTest::qWaitFor(
        [&store] {
            // Each turn asks for another try, and qWaitFor runs the event loop between turns. Its
            // result is dropped because the status is printed below and judged by the parent.
            store.flush();
            return store.status() == HistoryStatus::Ready;
        },
        10000);
    // Taken before close(), so that the parent sees the state the retries reached and not the one
    // closing leaves.
    const int status = int(store.status());
    store.close();
    SqliteConnection db;
    db.open(store.path(), true);
    int stalledTold = 0;
    for (const auto& [told, problem] : statusesOf(spy))
        stalledTold += told == int(HistoryStatus::Stalled);
    // The parent reads these by position: the last status, the checks handed over, the checks
    // found in the file, and how often Stalled was told.
    std::printf("%d %d %lld %d\n", status, handed,
                static_cast<long long>(db.pragmaValue("SELECT count(*) FROM checks")), stalledTold);
    return 0;
}

// Records into a folder that cannot take it and prints the status and problem the store ends in.
// It has a process of its own because the lowered limit and the changed user hold for the whole
// process and would upset the other tests.
int childUnwritable(const QString& mode, const QString& folder)
{
    // The group is changed first, since a process that has given up the superuser's rights can no
    // longer change it. Exit code 4 tells the parent that the switch failed, so the result is not
    // mistaken for the store's.
    if (mode == QLatin1String("read-only") && geteuid() == 0) {
        // The superuser writes anywhere: look at the folder as a user would.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            return 4;
    }
    if (mode == QLatin1String("disk-full")) {
        // The file may not grow past 1 MiB: the kernel's own "file too large".
        std::signal(SIGXFSZ, SIG_IGN);
        // The soft and the hard limit both go down and nothing here raises them, so there is no
        // room again before the process ends.
        const rlimit limit{1024 * 1024, 1024 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    HistoryStore store;
    store.open(folder, {}, {.gatherMs = 10});
    QSignalSpy spy(&store, &HistoryStore::statusChanged);
    if (store.status() == HistoryStatus::Closed && !spy.wait(10000))
        return 5;
    const QString longReason = QString(400, QChar(0x9519));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Stops as soon as the store reports trouble. A store that was disabled on opening skips the
    // loop altogether, while one on a full disk gets here as Ready and stalls along the way.
    for (int n = 0; n < 4000 && store.status() != HistoryStatus::Disabled &&
                    store.status() != HistoryStatus::Stalled;
         ++n) {
        store.recordCheck(check(kSite, now - n, false, longReason));
        if (n % 100 == 0) {
            store.flush();
            QCoreApplication::processEvents();
        }
    }
    // Asks for one more write now that the trouble is known, and lets a pending status change
    // arrive before the result is printed.
    store.flush();
    QCoreApplication::processEvents();
    // Monitoring goes on: recording is still a quick no-op.
    store.recordCheck(check(kSite, now + 1, true));
    std::printf("%d %d\n", static_cast<int>(store.status()), static_cast<int>(store.problem()));
    return 0;
}
} // namespace

// Qt Test calls initTestCase once before the tests and takes a test's rows from the slot of the
// same name ending in _data. Each test works in a temporary folder of its own; what they share is
// the process's time zone, which a test that changes it must put back. Tests that need a kill, a
// file size limit or another user start this same program again with --child, and main() sends it
// to one of the child functions.
class TestHistory : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void uptimeAcrossTiers_data();
    void uptimeAcrossTiers();
    void keepsEveryField();
    void outageAcrossRestart();
    void outageBeforeOpenTakenFromRecovery();
    void outageStartsAtFirstFailure();
    void killedWhileWriting_data();
    void killedWhileWriting();
    void unwritableFolder_data();
    void unwritableFolder();
    void migration_data();
    void migration();
    void failedRecordLeftOut_data();
    void failedRecordLeftOut();
    void diskFullThenFreed();
    void damagedFileMovedAside_data();
    void damagedFileMovedAside();
    void migrationRecountsVersion2();
    void tamperedSiteKeepsHistory();
    void acknowledgementsKept_data();
    void acknowledgementsKept();
    void notOpenWithin15Seconds_data();
    void notOpenWithin15Seconds();
    void slowChecksKept();
};

void TestHistory::initTestCase()
{
    // Days are local days: a zone where they are not UTC's, the same on every machine.
    qputenv("TZ", kZone);
    // Makes the C library take up the new zone now and not at some later call.
    tzset();
}

void TestHistory::uptimeAcrossTiers_data()
{
    // seriesEndAgo is the age of the newest check in milliseconds. failureAt counts back from that
    // check: 0 is the newest of the series and 1319 the oldest.
    QTest::addColumn<qint64>("seriesEndAgo");
    QTest::addColumn<int>("failureAt");
    QTest::addColumn<int>("periodDays");
    QTest::addColumn<QByteArray>("zone");

    // One day of checks every 65.5 s (1,320 checks, one failed), ending at
    // different ages, read over a period that holds them all.
    QTest::newRow("raw and hourly, 24 hours") << qint64(1000) << 660 << 1 << kZone;
    // Check 0 is at 12:34:55.789, in an hour that is only partly over.
    QTest::newRow("failure in the hour under way") << qint64(1000) << 0 << 1 << kZone;
    // Check 1319 is at 12:35:01.289 on the day before, and the period begins at 12:34:56.789. The
    // failure is therefore in an hour of which only a part belongs to the period.
    QTest::newRow("failure in the first, partial hour") << qint64(1000) << 1319 << 1 << kZone;
    // The series runs from about 60 to 36 hours ago. Its failure lies 36 hours and 1,300 × 65.5 s
    // back, about 59.7 hours, where the raw checks are gone and only the summed figures can tell
    // of it.
    QTest::newRow("across the 48-hour edge, 7 days") << 36 * kHourMs << 1300 << 7 << kZone;
    QTest::newRow("hourly only, 30 days") << 10 * kDayMs << 5 << 30 << kZone;
    // The series begins about 31.5 and ends 30.5 days ago, so the edge falls inside it. A check
    // counted on both sides of the edge, or on neither, would change the total of 1,320.
    QTest::newRow("across the 31-day edge, 365 days")
        << 30 * kDayMs + 12 * kHourMs << 100 << 365 << kZone;
    QTest::newRow("daily only, 365 days") << 100 * kDayMs << 1000 << 365 << kZone;
    // Whole days of a period come from the daily figures only where days
    // begin on the hour; here they begin on the half hour.
    QTest::newRow("hourly only, 30 days, days begin on the half hour")
        << 10 * kDayMs << 5 << 30 << QByteArray("Asia/Kolkata");
    QTest::newRow("the last 24 hours of 30 days") << qint64(1000) << 660 << 30 << kZone;
    QTest::newRow("the last 24 hours of 30 days, days begin on the half hour")
        << qint64(1000) << 660 << 30 << QByteArray("Asia/Kolkata");
    // The newest check is at 05:34:56 on 26 May, so midnight divides the series between two local
    // days, with the failure at 16:50 on the earlier one.
    QTest::newRow("30 days, the series across a day's start")
        << 20 * kDayMs + 7 * kHourMs << 700 << 30 << kZone;
}

// Writes the row's series, lets the store drop what has passed its age, and reads the whole series
// back as one period. The totals must come out the same whichever tiers the checks ended up in, so
// a gap or an overlap where two tiers meet shows as a wrong count.
void TestHistory::uptimeAcrossTiers()
{
    QFETCH(qint64, seriesEndAgo);
    QFETCH(int, failureAt);
    QFETCH(int, periodDays);
    QFETCH(QByteArray, zone);
    qputenv("TZ", zone);
    tzset();
    // Puts the tests' zone back even when a comparison ends the test early. As it is declared
    // before the store and the reader, it runs after both are destroyed, so neither sees the zone
    // change under it.
    const auto restoreZone = qScopeGuard([] {
        qputenv("TZ", kZone);
        tzset();
    });

    QTemporaryDir folder;
    const qint64 now = fixedNow();
    HistoryStore store;
    // The store gets the test's own instant as its clock, so the ages of the checks, and with them
    // the tier each belongs to, do not shift while the test runs.
    store.open(folder.path(), [now] { return now; }, {.gatherMs = 10, .pruneIntervalMs = 0});
    QVERIFY(waitReady(store));
    const qint64 end = now - seriesEndAgo;
    for (int k = 1319; k >= 0; --k)
        store.recordCheck(check(kSite, end - k * kPassMs, k != failureAt));
    // Another site's checks in the same hours must not count.
    for (int k = 0; k < 100; ++k)
        store.recordCheck(check(kSite + 1, end - k * kPassMs, false));
    store.flush();
    // A second batch prunes after the first one's rows are in.
    store.recordCheck(check(kSite + 2, now - 1, true));
    store.flush();

    HistoryReader reader(store.path());
    QVERIFY2(reader.isOpen(), qPrintable(reader.lastError()));
    const UptimeFigure figure = reader.uptime(kSite, now - periodDays * kDayMs, now);
    QCOMPARE(figure.checks, 1320);
    QCOMPARE(figure.ups, 1319);
    QCOMPARE(figure.downs, 1);
    // 1319 / 1320 = 0.9992424, which is 99.924 percent to three places.
    QCOMPARE(QString::number(figure.percent(), 'f', 3), QStringLiteral("99.924"));
    // The figures for all sites at once must agree with those for the single site.
    QCOMPARE(reader.uptimeOfAll(now - periodDays * kDayMs, now).value(kSite).ups, 1319);

    // Raw checks are kept 49 hours, no more: the figures above came from the
    // tiers that remain.
    int rawExpected = 0;
    // Works out from the store's own limit which checks are still raw. For the series that ended
    // 36 hours ago, 13 of the 49 hours remain: 46,800 s / 65.5 s = 714.5, so k runs from 0 to 714
    // and 715 checks are left.
    for (int k = 0; k < 1320; ++k)
        rawExpected += end - k * kPassMs >= now - kRawKeepMs;
    QCOMPARE(reader.checks(kSite, 0, now + 1).size(), rawExpected);
}

// Stores checks, a tamper change and alerts with telling values in their fields. The first check
// is read back with plain SQL, which shows the packed flags and the rounded times as they stand in
// the table; the rest comes through HistoryReader.
void TestHistory::keepsEveryField()
{
    QTemporaryDir folder;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    HistoryStore store;
    store.open(folder.path());
    QVERIFY(waitReady(store));

    // Starts as an up check, so the keyword stays found while the status turns to 503. That
    // separates the two: the flags must say that the keyword was there and still that the site was
    // down.
    CheckFinished fault = check(kSite, now - 2000, true);
    fault.kind = CheckOutcome::Kind::Fault;
    fault.httpStatus = 503;
    fault.failure = FetchFailure::HttpStatus;
    fault.reason = QStringLiteral("服务器返回错误 503");
    // In the order lookup, connect, TLS, first byte and total. The table takes whole milliseconds,
    // rounded and not cut off: 1.4 becomes 1, 2.6 becomes 3 and 30.5 becomes 31.
    fault.times = {1.4, 2.6, 10.2, 30.5, 99.6};
    fault.tamper = TamperVerdict::Changed;
    fault.inMaintenance = true;
    store.recordCheck(fault);
    CheckFinished changed = check(kSite, now - 1000, true);
    changed.kind = CheckOutcome::Kind::Fault; // the page differs, the keyword is there
    changed.tamper = TamperVerdict::Changed;
    store.recordCheck(changed);
    TamperChangeFound tamper;
    tamper.site = kSite;
    tamper.at = QDateTime::fromMSecsSinceEpoch(now - 1000);
    tamper.summary = QStringLiteral("新增 1 行");
    tamper.firstSuspicious = QStringLiteral("第 3 行：隐藏的框架");
    store.recordTamperChange(tamper);
    AlertRecord alert;
    alert.site = kSite;
    alert.at = QDateTime::fromMSecsSinceEpoch(now - 500);
    alert.channel = QStringLiteral("mail");
    alert.recipient = QStringLiteral("ops@example.org");
    alert.detail = QStringLiteral("连接被拒绝");
    alert.kind = QStringLiteral("网站故障");
    store.recordAlert(alert);
    // An alert of no one site is kept too.
    AlertRecord network = alert;
    network.site = kNoSite;
    network.kind = QStringLiteral("多个网站连续出错");
    store.recordAlert(network);
    store.flush();

    SqliteConnection db;
    QVERIFY(db.open(store.path(), true));
    SqliteStatement row(db, "SELECT flags, http_status, total_ms, lookup_ms, connect_ms, tls_ms, "
                            "first_byte_ms, bytes, reason FROM checks ORDER BY at");
    QCOMPARE(row.step(), SqliteStatement::Row);
    // Several values share this one integer. A mask picks out the bits of a value and the shift
    // brings them down to its plain number; the kind is in the lowest bits and needs no shift.
    const qint64 flags = row.integer(0);
    QCOMPARE(flags & HistorySchema::KindMask, qint64(CheckOutcome::Kind::Fault));
    QCOMPARE((flags & HistorySchema::FailureMask) >> HistorySchema::FailureShift,
             qint64(FetchFailure::HttpStatus));
    QCOMPARE((flags & HistorySchema::TamperMask) >> HistorySchema::TamperShift,
             qint64(TamperVerdict::Changed));
    QVERIFY(flags & HistorySchema::InMaintenance);
    QVERIFY(flags & HistorySchema::KeywordFound);
    QVERIFY(!(flags & HistorySchema::Up)); // an HTTP error is down
    QCOMPARE(row.integer(1), 503);
    QCOMPARE(row.integer(2), 100);
    QCOMPARE(row.integer(3), 1);
    QCOMPARE(row.integer(4), 3);
    QCOMPARE(row.integer(5), 10);
    QCOMPARE(row.integer(6), 31);
    QCOMPARE(row.integer(7), 16384);
    QCOMPARE(row.text(8), QStringLiteral("服务器返回错误 503"));

    HistoryReader reader(store.path());
    const UptimeFigure figure = reader.uptime(kSite, now - kDayMs, now);
    QCOMPARE(figure.checks, 2);
    // The maintenance check counts in neither; the changed page is down, for its content.
    QCOMPARE(figure.ups, 0);
    QCOMPARE(figure.downs, 1);
    QCOMPARE(figure.contentDowns, 1);
    const QList<TamperRecord> events = reader.tamperEvents(kSite, 0, now);
    QCOMPARE(events.size(), 1);
    QCOMPARE(events[0].firstSuspicious, tamper.firstSuspicious);
    const QList<AlertRecord> alerts = reader.alerts(kSite, 0, now);
    QCOMPARE(alerts.size(), 1);
    QCOMPARE(alerts[0].recipient, alert.recipient);
    QCOMPARE(alerts[0].at, alert.at);
    QCOMPARE(alerts[0].site, kSite);
    QCOMPARE(alerts[0].channel, alert.channel);
    QCOMPARE(alerts[0].kind, alert.kind);
    QCOMPARE(alerts[0].detail, alert.detail);
    QVERIFY(!alerts[0].delivered);
    // Asking for kNoSite gives only the alert that belongs to no site, just as asking for kSite
    // above left that one out.
    const QList<AlertRecord> unsited = reader.alerts(kNoSite, 0, now);
    QCOMPARE(unsited.size(), 1);
    QCOMPARE(unsited[0].kind, network.kind);
}

// One outage spans two runs of the program. The second run reports the site down again, with a
// later time and another reason, and the store must take this for the outage still open in the
// file and not begin another.
void TestHistory::outageAcrossRestart()
{
    QTemporaryDir folder;
    const qint64 t0 = QDateTime::currentMSecsSinceEpoch() - kHourMs;
    {
        HistoryStore store;
        store.open(folder.path());
        QVERIFY(waitReady(store));
        store.recordStateChange(
            stateChange(kSite, t0, SiteHealth::Up, SiteHealth::Down, QStringLiteral("连接被拒绝")));
        AlarmRaised alarm;
        // An alarm raised during an outage is noted on the outage itself, and the note has to
        // outlast the restart too.
        alarm.site = kSite;
        alarm.at = QDateTime::fromMSecsSinceEpoch(t0 + kPassMs);
        store.recordAlarm(alarm);
    } // the program ends while the site is down

    HistoryStore store;
    store.open(folder.path());
    QVERIFY(waitReady(store));
    // After the restart the site is first seen down again, then up.
    store.recordStateChange(stateChange(kSite, t0 + 600000, SiteHealth::Unknown, SiteHealth::Down,
                                        QStringLiteral("超时")));
    // Closes the outage 900 seconds after its start. The start and the reason stay those told in
    // the first run.
    store.recordStateChange(stateChange(kSite, t0 + 900000, SiteHealth::Down, SiteHealth::Up));
    store.flush();

    HistoryReader reader(store.path());
    const QList<OutageRecord> outages = reader.outages(kSite, 0, t0 + kDayMs);
    QCOMPARE(outages.size(), 1);
    QCOMPARE(outages[0].startMs, t0);
    QCOMPARE(outages[0].endMs, t0 + 900000);
    QCOMPARE(outages[0].reason, QStringLiteral("连接被拒绝"));
    QVERIFY(outages[0].alarmSent);
}

// Here the store hears of an outage only when it is over, as no change to Down was recorded. The
// recovery carries the time the site went down, and from that alone a complete outage of 5 seconds
// has to be written, with no alarm noted.
void TestHistory::outageBeforeOpenTakenFromRecovery()
{
    QTemporaryDir folder;
    const qint64 t0 = QDateTime::currentMSecsSinceEpoch() - kHourMs;
    HistoryStore store;
    store.open(folder.path());
    QVERIFY(waitReady(store));
    SiteStateChange up = stateChange(kSite, t0 + 5000, SiteHealth::Down, SiteHealth::Up);
    up.downSince = QDateTime::fromMSecsSinceEpoch(t0);
    store.recordStateChange(up);
    store.flush();
    // For outages kNoSite stands for no restriction to a site: the outage found belongs to kSite.
    // For alerts the same value selects the records without a site.
    const QList<OutageRecord> outages =
        HistoryReader(store.path()).outages(kNoSite, 0, t0 + kDayMs);
    QCOMPARE(outages.size(), 1);
    QCOMPARE(outages[0].startMs, t0);
    QCOMPARE(outages[0].endMs, t0 + 5000);
    QVERIFY(!outages[0].alarmSent);
}

void TestHistory::outageStartsAtFirstFailure()
{
    // The site is told down at its alarm, a pass after it first failed: the outage and its
    // duration run from the first failure, as the recovery's alert tells them.
    QTemporaryDir folder;
    const qint64 t0 = QDateTime::currentMSecsSinceEpoch() - kHourMs;
    HistoryStore store;
    store.open(folder.path());
    QVERIFY(waitReady(store));
    SiteStateChange down = stateChange(kSite, t0 + kPassMs, SiteHealth::Up, SiteHealth::Down,
                                       QStringLiteral("关键词未找到"));
    // The change is dated t0 + 65.5 s but the failure began at t0. With the recovery at t0 + 196.5
    // s the outage lasts 196.5 seconds, where counting from the change would give 131.
    down.downSince = QDateTime::fromMSecsSinceEpoch(t0);
    store.recordStateChange(down);
    SiteStateChange up = stateChange(kSite, t0 + 3 * kPassMs, SiteHealth::Down, SiteHealth::Up);
    up.downSince = down.downSince;
    store.recordStateChange(up);
    store.flush();
    const QList<OutageRecord> outages = HistoryReader(store.path()).outages(kSite, 0, t0 + kDayMs);
    QCOMPARE(outages.size(), 1);
    QCOMPARE(outages[0].startMs, t0);
    QCOMPARE(outages[0].endMs, t0 + 3 * kPassMs);
}

void TestHistory::killedWhileWriting_data()
{
    QTest::addColumn<int>("killAfterMs");
    // A generator with a set seed gives the same number on each run, so a failing delay can be
    // tried again. bounded(1800) gives 0 to 1799, which puts the kills between 150 and 1,949 ms.
    for (int seed : {1, 2, 3, 4, 5}) {
        const int ms = 150 + QRandomGenerator(seed).bounded(1800);
        QTest::addRow("killed after %d ms", ms) << ms;
    }
}

// Kills a writing child without warning and looks at what its file holds. Three things must be
// true: the file is intact, it has everything handed over at least a second before the kill, and
// its hourly counts match its checks.
void TestHistory::killedWhileWriting()
{
    QFETCH(int, killAfterMs);
    QTemporaryDir folder;
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child"), QStringLiteral("write"), folder.path()});
    QVERIFY(child.waitForStarted());
    QVERIFY(child.waitForReadyRead(20000));
    QVERIFY(child.readLine().startsWith("ready"));
    QTest::qSleep(killAfterMs);
    // Taken before the signal is sent, so a report stamped a second earlier than this was made at
    // least a full second before the child died.
    const qint64 killedAt = monotonicMs();
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(10000));
    // A child that had finished or given up by itself would have exited normally, and the test
    // would have shown nothing about a kill.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    qint64 surelyKept = 0;
    qint64 handedOver = 0;
    // Each report is a check number and a time. With killedAt at 50000, the line "340 48990"
    // raises both figures, while "360 49002" is under a second old and raises only handedOver.
    // Lines without two fields, such as the empty one after the last line break, are passed over.
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 2)
            continue;
        const qint64 n = fields[0].toLongLong();
        handedOver = std::max(handedOver, n);
        if (fields[1].toLongLong() <= killedAt - 1000)
            surelyKept = std::max(surelyKept, n);
    }

    SqliteConnection db;
    // Opened for writing, because SQLite may first have to recover from the journal or log that a
    // killed writer leaves behind.
    QVERIFY(db.open(QDir(folder.path()).filePath(QStringLiteral("history.sqlite")), false));
    QCOMPARE(singleText(db, "PRAGMA integrity_check"), QStringLiteral("ok"));
    const qint64 kept = db.pragmaValue("SELECT count(*) FROM checks");
    QVERIFY2(kept >= surelyKept, qPrintable(QStringLiteral("%1 kept, %2 handed over a second "
                                                           "before the kill")
                                                .arg(kept)
                                                .arg(surelyKept)));
    // After its last report the child can have recorded up to 20 more checks: the whole next group
    // is handed over before its own report is printed.
    QVERIFY(kept <= handedOver + 20);
    // The hourly figures were written in the same transactions as the checks.
    QCOMPARE(db.pragmaValue("SELECT sum(checks) FROM hourly"), kept);
}

void TestHistory::unwritableFolder_data()
{
    // The last two columns are compared with the two numbers the child prints, in that order.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("problem");
    QTest::newRow("read-only folder, no file yet")
        << QStringLiteral("read-only") << false << int(HistoryStatus::Disabled)
        << int(HistoryProblem::ReadOnly);
    QTest::newRow("read-only folder and file")
        << QStringLiteral("read-only") << true << int(HistoryStatus::Disabled)
        << int(HistoryProblem::ReadOnly);
    // The file was open: its writing waits, the record is not given up.
    QTest::newRow("disk full") << QStringLiteral("disk-full") << false
                               << int(HistoryStatus::Stalled) << int(HistoryProblem::DiskFull);
}

// Prepares the folder here and lets a child try to record in it, as the child may have to change
// its user or limits. The status and problem it prints are compared with the row.
void TestHistory::unwritableFolder()
{
    QFETCH(QString, mode);
    QFETCH(bool, fileExists);
    QFETCH(int, status);
    QFETCH(int, problem);
    QTemporaryDir folder;
    // The store is destroyed at the end of this block, so the file is written and closed before
    // its permissions change.
    if (fileExists) {
        HistoryStore store;
        store.open(folder.path());
        QVERIFY(waitReady(store));
        store.recordCheck(check(kSite, QDateTime::currentMSecsSinceEpoch(), true));
    }
    if (mode == QLatin1String("read-only")) {
        // The files lose their write permission one by one, and then the folder does. Without
        // write permission on the folder no file can be made in it either, which SQLite would need
        // for a journal or log.
        for (const QString& name : QDir(folder.path()).entryList(QDir::Files))
            QFile::setPermissions(QDir(folder.path()).filePath(name),
                                  QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                 QFile::ExeGroup | QFile::ReadOther |
                                                 QFile::ExeOther);
    }
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child"), mode, folder.path()});
    QVERIFY(child.waitForFinished(60000));
    // Given back before the comparisons below can end the test, because the temporary folder
    // cannot be emptied while it is read-only.
    QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Codes 4 and 5 mean that the child did not get as far as testing the store: it could not
    // change its user, or no first status came in time.
    QCOMPARE(child.exitCode(), 0);
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    QCOMPARE(fields.size(), 2);
    QCOMPARE(fields[0].toInt(), status);
    QCOMPARE(fields[1].toInt(), problem);
}

void TestHistory::migration_data()
{
    // An empty setup means that there is no file, "-" a file of no bytes, and anything else is SQL
    // run on a new file. @A, @B and @C stand for times that the test fills in.
    QTest::addColumn<QByteArray>("setup");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("checks");
    QTest::addColumn<qint64>("version");

    QTest::newRow("no file") << QByteArray() << int(HistoryStatus::Ready) << qint64(0)
                             << qint64(HistorySchema::kVersion);
    QTest::newRow("empty file") << QByteArray("-") << int(HistoryStatus::Ready) << qint64(0)
                                << qint64(HistorySchema::kVersion);
    // Version 1: one row per check, an up flag and a response time.
    QTest::newRow("version 1") << QByteArray("CREATE TABLE checks(site INTEGER, at INTEGER, ok "
                                             "INTEGER, total_ms REAL);"
                                             "INSERT INTO checks VALUES(7, @A, 1, 100.2);"
                                             "INSERT INTO checks VALUES(7, @B, 0, 0);"
                                             "INSERT INTO checks VALUES(7, @C, 1, 300.0);"
                                             "PRAGMA user_version = 1;")
                               << int(HistoryStatus::Ready) << qint64(3)
                               << qint64(HistorySchema::kVersion);
    // The file must keep its version 9 and gain no checks table. The -1 is not compared, as the
    // test returns before it counts checks.
    QTest::newRow("a newer version, left alone")
        << QByteArray("CREATE TABLE future(x); PRAGMA user_version = 9;")
        << int(HistoryStatus::Disabled) << qint64(-1) << qint64(9);
}

// Makes a file of an earlier form, opens it with the store and closes it again, then looks at what
// is in it. The same steps cover a missing and an empty file, which must both end as a new history
// with no checks.
void TestHistory::migration()
{
    QFETCH(QByteArray, setup);
    QFETCH(int, status);
    QFETCH(qint64, checks);
    QFETCH(qint64, version);

    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("history.sqlite"));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (setup == "-") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (!setup.isEmpty()) {
        SqliteConnection db;
        QVERIFY(db.open(path, false));
        // QFETCH gave this row its own copy of the text, so the replacements do not touch the test
        // data. The times are 3, 2 and 1 hours ago, which makes @C the newest check.
        setup.replace("@A", QByteArray::number(now - 3 * kHourMs));
        setup.replace("@B", QByteArray::number(now - 2 * kHourMs));
        setup.replace("@C", QByteArray::number(now - kHourMs));
        QVERIFY2(db.exec(setup.constData()), qPrintable(db.lastError()));
    }

    HistoryStore store;
    store.open(folder.path());
    // Made after open(), so the test relies on the first status being told later, from the event
    // loop, and not from within open().
    QSignalSpy spy(&store, &HistoryStore::statusChanged);
    QVERIFY(spy.wait(10000));
    QCOMPARE(int(store.status()), status);
    // The store lets go of the file here, so that the connection below sees it as the store left
    // it.
    store.close();

    SqliteConnection db;
    QVERIFY(db.open(path, true));
    QCOMPARE(db.pragmaValue("PRAGMA user_version"), version);
    // A file from a newer program is left as it was found: its version stands and no table has
    // been added.
    if (status == int(HistoryStatus::Disabled)) {
        QCOMPARE(int(store.problem()), int(HistoryProblem::NewerSchema));
        QCOMPARE(db.pragmaValue("SELECT count(*) FROM sqlite_schema WHERE name = 'checks'"), 0);
        return;
    }
    QCOMPARE(db.pragmaValue("SELECT count(*) FROM checks"), checks);
    // The conversion may not leave a table named checks_v1 behind.
    QCOMPARE(db.pragmaValue("SELECT count(*) FROM sqlite_schema WHERE name = 'checks_v1'"), 0);
    if (checks > 0) {
        const UptimeFigure figure = HistoryReader(path).uptime(kSite, now - kDayMs, now);
        // Of the three old rows @A and @C were up and @B was down. The last one read back is @C,
        // with its 300 ms.
        QCOMPARE(figure.checks, 3);
        QCOMPARE(figure.ups, 2);
        QCOMPARE(HistoryReader(path).checks(kSite, 0, now)[2].totalMs, 300.0);
    }
}

void TestHistory::failedRecordLeftOut_data()
{
    // alertsKept counts the alerts in the file after both batches. toldLeftOut is how often the
    // store reports CannotWrite, which is once even though both batches have an alert refused.
    QTest::addColumn<QByteArray>("setup");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<qint64>("alertsKept");
    QTest::addColumn<int>("toldLeftOut");

    // A change judged by its bytes alone comes without a summary: the column
    // takes no null, and the history went on after it.
    QTest::newRow("a tamper change without a summary")
        << QByteArray() << QString() << qint64(2) << 0;
    QTest::newRow("a tamper change with its summary")
        << QByteArray() << QStringLiteral("新增 1 行") << qint64(2) << 0;
    // The file refuses every alert of one channel: those are left out, the
    // rest of each batch goes in, and the operator is told once.
    QTest::newRow("alerts the file refuses")
        << QByteArray("CREATE TRIGGER refuse BEFORE INSERT ON alerts WHEN NEW.channel = 'mail' "
                      "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;")
        << QString() << qint64(0) << 1;
}

// Puts a record that may be refused between two good ones and writes that batch twice. The
// neighbours in the same batch and the whole second batch must get into the file, and the store
// has to stay Ready throughout.
void TestHistory::failedRecordLeftOut()
{
    QFETCH(QByteArray, setup);
    QFETCH(QString, summary);
    QFETCH(qint64, alertsKept);
    QFETCH(int, toldLeftOut);
    QTemporaryDir folder;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    HistoryStore store;
    // Made before open(), so that it holds every status of the store's life: the loop at the end
    // requires each of them to be Ready.
    QSignalSpy spy(&store, &HistoryStore::statusChanged);
    store.open(folder.path(), {}, {.gatherMs = 10});
    QVERIFY(waitReady(store));
    if (!setup.isEmpty()) {
        SqliteConnection db;
        // The trigger goes in through a second connection while the store has the file open, and
        // acts on the store's own inserts from then on.
        QVERIFY(db.open(store.path(), false));
        QVERIFY2(db.exec(setup.constData()), qPrintable(db.lastError()));
    }
    AlertRecord alert;
    alert.site = kSite;
    alert.channel = QStringLiteral("mail");
    alert.recipient = QStringLiteral("ops@example.org");
    alert.delivered = true;
    alert.kind = QStringLiteral("有木马");
    // Two batches, each with a check before and after the record in question.
    for (int batch = 0; batch < 2; ++batch) {
        // The batches begin 10 and 5 seconds ago. Within a batch the records are 1 ms apart: check
        // at 0, change at 1, alert at 2, check at 3. That keeps the keys of the two checks apart.
        const qint64 at = now - 10000 + batch * 5000;
        store.recordCheck(check(kSite, at, true));
        TamperChangeFound change;
        change.site = kSite;
        change.at = QDateTime::fromMSecsSinceEpoch(at + 1);
        change.summary = summary;
        store.recordTamperChange(change);
        alert.at = QDateTime::fromMSecsSinceEpoch(at + 2);
        store.recordAlert(alert);
        store.recordCheck(check(kSite, at + 3, false));
        store.flush();
    }
    // Lets status signals still waiting in the event loop reach the spy before they are counted.
    QCoreApplication::processEvents();
    QCOMPARE(store.status(), HistoryStatus::Ready);

    HistoryReader reader(store.path());
    // Two batches of two checks, and the second check of each is down, hence the two downs further
    // on. A batch given up because of one refused alert would leave these counts short.
    QCOMPARE(reader.checks(kSite, 0, now).size(), 4);
    const QList<TamperRecord> changes = reader.tamperEvents(kSite, 0, now);
    QCOMPARE(changes.size(), 2);
    // A missing summary is kept as an empty text, since the column does not take null.
    QCOMPARE(changes[0].summary, summary.isNull() ? QStringLiteral("") : summary);
    QCOMPARE(reader.alerts(kSite, 0, now).size(), alertsKept);
    QCOMPARE(reader.uptime(kSite, now - kHourMs, now).downs, 2);
    int told = 0;
    for (const auto& [status, problem] : statusesOf(spy)) {
        QCOMPARE(status, int(HistoryStatus::Ready));
        told += problem == int(HistoryProblem::CannotWrite);
    }
    QCOMPARE(told, toldLeftOut);
}

// The child does the whole test, as the size limit applies to its process. It prints four numbers:
// last status, checks handed over, checks in the file, and how often Stalled was told.
void TestHistory::diskFullThenFreed()
{
    QTemporaryDir folder;
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child"), QStringLiteral("disk-full-then-freed"), folder.path()});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    QCOMPARE(fields.size(), 4);
    // Writing again once there is room, and nothing handed over lost.
    QCOMPARE(fields[0].toInt(), int(HistoryStatus::Ready));
    QCOMPARE(fields[2].toLongLong(), fields[1].toLongLong());
    // Told once, although every try failed.
    QCOMPARE(fields[3].toInt(), 1);
}

void TestHistory::damagedFileMovedAside_data()
{
    // "garbage" is a file that is no database at all, "pages" has all but its beginning
    // overwritten, and "checks" has only the pages of that one table overwritten.
    QTest::addColumn<QByteArray>("damage");
    QTest::addColumn<bool>("withLog");
    QTest::newRow("not a database") << QByteArray("garbage") << false;
    QTest::newRow("not a database, with its log") << QByteArray("garbage") << true;
    QTest::newRow("its pages overwritten") << QByteArray("pages") << false;
    // The file opens, and only the first write finds the damage.
    QTest::newRow("the checks' pages overwritten") << QByteArray("checks") << false;
}

// Damages a history file in one of three ways and opens it with the store. The damaged file must
// survive unchanged under another name, the operator must be told that name, and the new checks
// must go into a new file.
void TestHistory::damagedFileMovedAside()
{
    QFETCH(QByteArray, damage);
    QFETCH(bool, withLog);
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("history.sqlite"));
    const qint64 now = fixedNow();
    if (damage == "garbage") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, 'x'));
    } else {
        {
            HistoryStore store;
            store.open(folder.path());
            QVERIFY(waitReady(store));
            // Seven sites in turn with one check a second for 50 minutes: enough rows for the file
            // to have pages worth damaging, which the size check below confirms.
            for (int k = 0; k < 3000; ++k)
                store.recordCheck(check(kSite + k % 7, now - 20 * kHourMs + k * 1000, true,
                                        QStringLiteral("原因")));
        }
        QList<qint64> pages;
        qint64 pageSize = 4096;
        if (damage == "checks") {
            SqliteConnection db;
            QVERIFY(db.open(path, true));
            pageSize = db.pragmaValue("PRAGMA page_size");
            // dbstat lists the pages that each table occupies. It is an optional part of SQLite,
            // so the test is skipped where the query finds nothing.
            SqliteStatement statement(db, "SELECT pageno FROM dbstat WHERE name = 'checks'");
            while (statement.step() == SqliteStatement::Row)
                pages.append(statement.integer(0));
            if (pages.isEmpty())
                QSKIP("this SQLite has no dbstat table to find the pages by");
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const qint64 size = file.size();
        QVERIFY(size > 4 * 4096);
        if (pages.isEmpty()) {
            // Every page after the first two written over: the header and the
            // schema stand, the tables do not.
            file.seek(2 * 4096);
            file.write(QByteArray(size - 2 * 4096, '\xA5'));
        } else {
            for (const qint64 page : pages) {
                // SQLite numbers its pages from 1, so page 5 of 4,096 bytes begins at byte 16,384.
                file.seek((page - 1) * pageSize);
                file.write(QByteArray(pageSize, '\xA5'));
            }
        }
    }
    if (withLog) {
        // Stands beside the database under the name SQLite gives its write-ahead log, so it has to
        // move together with the file.
        QFile log(path + QStringLiteral("-wal"));
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.write(QByteArray(1000, 'y'));
    }
    // Read after the damage is done and before the store opens the file, to compare with the copy
    // byte for byte.
    QFile original(path);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray damaged = original.readAll();
    original.close();

    HistoryStore store;
    QSignalSpy spy(&store, &HistoryStore::statusChanged);
    // The clock given here also dates the copy's name, which makes the name predictable.
    store.open(folder.path(), [now] { return now; }, {.gatherMs = 10});
    QVERIFY(spy.wait(10000));
    store.recordCheck(check(kSite, now - 1000, true));
    store.recordCheck(check(kSite, now - 500, false));
    // Where only a write finds the damage, these two checks are already on their way at that
    // moment. They must not be lost with the old file but go into the new one.
    store.flush();
    QCoreApplication::processEvents();
    QCOMPARE(store.status(), HistoryStatus::Ready);

    // Told with the copy's name; the copy is the damaged file, its log beside it.
    const QString copyName =
        QStringLiteral("history.sqlite.broken-%1")
            .arg(QDateTime::fromMSecsSinceEpoch(now).toString(QStringLiteral("yyyyMMdd-HHmmss")));
    // With this clock the copy is called history.sqlite.broken-20260615-123456. The notice can be
    // the first status or, when a write finds the damage, a later one, so all of them are
    // searched.
    QVERIFY(statusesOf(spy).contains(
        std::pair<int, int>{int(HistoryStatus::Ready), int(HistoryProblem::MovedAside)}));
    bool named = false;
    for (const QList<QVariant>& arguments : spy)
        named = named || arguments[2].toString() == copyName;
    QVERIFY(named);
    QFile copy(QDir(folder.path()).filePath(copyName));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), damaged);
    if (withLog) {
        QFile copyLog(copy.fileName() + QStringLiteral("-wal"));
        QVERIFY(copyLog.open(QIODevice::ReadOnly));
        QCOMPARE(copyLog.readAll(), QByteArray(1000, 'y'));
    }
    // A new file keeps the checks from now on.
    HistoryReader reader(store.path());
    QVERIFY(reader.isOpen());
    // Exactly the two checks recorded since, and none of those in the damaged file.
    QCOMPARE(reader.checks(kSite, 0, now).size(), 2);
    QCOMPARE(reader.uptime(kSite, now - kHourMs, now).downs, 1);
}

// Builds a version 2 file whose hourly and daily sums count a changed page and a snapshot as up.
// Opening it must recount those sums from the raw checks still there, and keep sums that have no
// raw checks behind them.
void TestHistory::migrationRecountsVersion2()
{
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("history.sqlite"));
    const qint64 now = fixedNow();
    // 10:34:56 local time, so all five checks, one second apart, are in the same hour and the same
    // day.
    const qint64 at = now - 2 * kHourMs;
    const qint64 hour = hourOf(at);
    const qint64 day = dayOf(at);
    {
        SqliteConnection db;
        QVERIFY(db.open(path, false));
        QVERIFY(db.exec(kVersion2Tables));
        // As version 2 wrote them: a success (kind 1), a changed page that
        // kept its keyword counted up (kind 2, keyword, tamper changed, up),
        // a page without its keyword (kind 2, down), a baseline snapshot
        // counted as an up check, and a check in maintenance.
        const QByteArray rows = QByteArray("INSERT INTO checks VALUES") +
                                "(7, @A0, 6209, 200, 100, 0, 0, 0, 0, 10, NULL),"
                                "(7, @A1, 6466, 200, 100, 0, 0, 0, 0, 10, NULL),"
                                "(7, @A2, 4098, 200, 100, 0, 0, 0, 0, 10, NULL),"
                                "(7, @A3, 7233, 200, 100, 0, 0, 0, 0, 10, NULL),"
                                "(7, @A4, 4610, 200, 100, 0, 0, 0, 0, 10, NULL);"
                                "INSERT INTO hourly VALUES(7, @H, 5, 3, 1, 5, 100, 500, 100);"
                                "INSERT INTO daily VALUES(7, @D, 5, 3, 1, 5, 100, 500, 100);"
                                "INSERT INTO daily VALUES(7, @OLD, 1000, 990, 10, 1000, 1, 2, 3);"
                                "INSERT INTO alerts(site, at, channel, recipient, delivered, "
                                "detail) VALUES(7, @A0, 'mail', 'ops@example.org', 1, '');";
        QByteArray sql = rows;
        // Turns @A0 to @A4 into times one second apart, which gives each row its own key.
        for (int i = 0; i < 5; ++i)
            sql.replace("@A" + QByteArray::number(i), QByteArray::number(at + i * 1000));
        sql.replace("@H", QByteArray::number(hour));
        sql.replace("@D", QByteArray::number(day));
        // A day a hundred days back has no raw checks in this file, so its sums cannot be worked
        // out again.
        sql.replace("@OLD", QByteArray::number(day - 100));
        QVERIFY2(db.exec(sql.constData()), qPrintable(db.lastError()));
    }
    HistoryStore store;
    // By this clock the raw checks are two hours old, well within the time they are kept, so they
    // are there to be recounted.
    store.open(folder.path(), [now] { return now; });
    QVERIFY(waitReady(store));
    store.close();

    HistoryReader reader(path);
    QVERIFY(reader.isOpen());
    // Raw, hourly and daily: the changed page down for its content, the
    // snapshot no check, maintenance neither up nor down.
    const UptimeFigure raw = reader.uptime(kSite, at - 1, at + kHourMs);
    const QList<AggregatePoint> hours = reader.hours(kSite, at - kHourMs, now);
    const QList<AggregatePoint> days = reader.days(kSite, dayStartMs(day), now);
    QCOMPARE(hours.size(), 1);
    QVERIFY(!days.isEmpty());
    // Of the five rows the snapshot is dropped, which leaves 4 checks. One is up, two are down for
    // their content, and the one in maintenance counts as a check only. The sums in the file said
    // 5 checks, 3 up and 1 down before.
    for (const UptimeFigure& figure : {raw, hours[0].figure, days.last().figure}) {
        QCOMPARE(figure.checks, 4);
        QCOMPARE(figure.ups, 1);
        QCOMPARE(figure.downs, 2);
        QCOMPARE(figure.contentDowns, 2);
    }
    // Older figures stay as they were counted; the old alert stays, of no kind.
    const QList<AggregatePoint> old =
        reader.days(kSite, dayStartMs(day - 100), dayStartMs(day - 99));
    QCOMPARE(old.size(), 1);
    QCOMPARE(old[0].figure.ups, 990);
    const QList<AlertRecord> alerts = reader.alerts(kSite, 0, now);
    QCOMPARE(alerts.size(), 1);
    QCOMPARE(alerts[0].kind, QString());
    QVERIFY(alerts[0].delivered);
}

// The watchdog's own checks of a changed page on a loopback server, followed
// by the history as the program follows them: the change and every check
// after it are kept, down for their content.
void TestHistory::tamperedSiteKeepsHistory()
{
    TestFolder folder;
    HttpFixture http;
    HttpRoute page;
    // Both pages hold the keyword, so only the comparison with the baseline can bring the first
    // site down. The second site gets no baseline and shows that an untouched page stays up.
    page.body = QByteArray("<p>备案号 123</p><a href=\"http://bad.example/\">彩票</a>");
    page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    http.setRoute(QStringLiteral("/t"), page);
    HttpRoute other = page;
    other.body = QByteArray("<p>备案号 456</p>");
    http.setRoute(QStringLiteral("/o"), other);

    MonitorSession session(folder.path());
    session.fetcher()->setRequestTimeoutMs(2000);
    SiteTable* table = session.table();
    table->append(QStringLiteral("县政务网"), http.url(QStringLiteral("/t")),
                  QStringLiteral("备案号"), kSite);
    table->append(QStringLiteral("学校"), http.url(QStringLiteral("/o")), QStringLiteral("备案号"),
                  kSite + 1);
    // The baseline as it was before the page was changed; tamper settings as they come.
    table->takeBaseline(table->at(1), QStringLiteral("<p>备案号 123</p>"), {});
    table->armTamper(table->at(1));

    HistoryStore store;
    store.open(folder.path(), {}, {.gatherMs = 10});
    QVERIFY(waitReady(store));
    // From here on the records come from the session's signals and not from calls in this test, so
    // following has to begin before the first check.
    store.follow(session.events());
    QSignalSpy found(session.events(), &SiteEvents::tamperChangeFound);
    for (int pass = 0; pass < 3; ++pass) {
        for (int row = 1; row <= 2; ++row) {
            // The next check waits for this one, so each pass gives exactly one check per site.
            MonitorWaits::check(session.check(), table->at(row));
            store.flush();
            // Checks are kept by site and millisecond.
            QThread::msleep(2);
        }
    }
    // Three checks saw the same changed page, but the change is told once. Each of the three
    // checks is still counted as down further on.
    QCOMPARE(found.count(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(store.status(), HistoryStatus::Ready);
    QCOMPARE(store.problem(), HistoryProblem::None);

    // One millisecond is added so that a check finished in the current millisecond is inside the
    // period even if its end is left out.
    const qint64 now = QDateTime::currentMSecsSinceEpoch() + 1;
    HistoryReader reader(store.path());
    QCOMPARE(reader.tamperEvents(kSite, 0, now).size(), 1);
    const UptimeFigure tampered = reader.uptime(kSite, now - kHourMs, now);
    QCOMPARE(tampered.checks, 3);
    QCOMPARE(tampered.downs, 3);
    QCOMPARE(tampered.contentDowns, 3);
    const UptimeFigure clean = reader.uptime(kSite + 1, now - kHourMs, now);
    QCOMPARE(clean.checks, 3);
    QCOMPARE(clean.ups, 3);
}

void TestHistory::acknowledgementsKept_data()
{
    // Each row is the file the store finds. Whatever its version, the table of acknowledgements
    // has to be there after opening and take new records.
    QTest::addColumn<QByteArray>("setup");

    QTest::newRow("new file") << QByteArray();
    QTest::newRow("version 2") << QByteArray(kVersion2Tables);
    // Version 3: version 2's tables with what it added.
    QTest::newRow("version 3")
        << QByteArray(kVersion2Tables) +
               "ALTER TABLE hourly ADD COLUMN content_downs INTEGER NOT NULL "
               "DEFAULT 0;"
               "ALTER TABLE daily ADD COLUMN content_downs INTEGER NOT NULL "
               "DEFAULT 0;"
               "ALTER TABLE alerts ADD COLUMN kind TEXT NOT NULL DEFAULT '';"
               "PRAGMA user_version = 3;";
}

// Who acknowledged an alarm on this computer and when, and a mute of all
// sites with its end, in a file of any earlier version brought up to date.
void TestHistory::acknowledgementsKept()
{
    // Prepares the row's file, opens it, records one acknowledged alarm and one mute, and reads
    // both with plain SQL, since a missing end must be seen as null and not as 0.
    QFETCH(QByteArray, setup);
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("history.sqlite"));
    if (!setup.isEmpty()) {
        SqliteConnection db;
        QVERIFY(db.open(path, false));
        QVERIFY2(db.exec(setup.constData()), qPrintable(db.lastError()));
    }
    const qint64 now = fixedNow();
    HistoryStore store;
    store.open(folder.path(), [now] { return now; });
    QVERIFY(waitReady(store));
    AcknowledgementRecord acknowledged;
    acknowledged.site = kSite;
    acknowledged.at = QDateTime::fromMSecsSinceEpoch(now - 60000);
    acknowledged.user = QStringLiteral(u"值班员");
    store.recordAcknowledgement(acknowledged);
    AcknowledgementRecord muted;
    // No site is set, as the mute applies to all of them; the row must then hold kNoSite.
    muted.at = QDateTime::fromMSecsSinceEpoch(now - 30000);
    muted.user = QStringLiteral("ops");
    muted.until = muted.at.addSecs(30 * 60);
    store.recordAcknowledgement(muted);
    // There is no flush before this, so closing has to leave both records in the file.
    store.close();

    SqliteConnection db;
    QVERIFY(db.open(path, true));
    QCOMPARE(db.pragmaValue("PRAGMA user_version"), qint64(HistorySchema::kVersion));
    SqliteStatement row(db, "SELECT site, at, user, until_ms, until_ms IS NULL "
                            "FROM acknowledgements ORDER BY at");
    QCOMPARE(row.step(), SqliteStatement::Row);
    QCOMPARE(row.integer(0), kSite);
    QCOMPARE(row.integer(1), now - 60000);
    QCOMPARE(row.text(2), QStringLiteral(u"值班员"));
    // An acknowledgement without an end has null in until_ms, which this fourth column tells.
    QCOMPARE(row.integer(4), 1);
    QCOMPARE(row.step(), SqliteStatement::Row);
    QCOMPARE(row.integer(0), qint64(kNoSite));
    QCOMPARE(row.text(2), QStringLiteral("ops"));
    // The mute began 30 seconds before now and lasts 30 minutes, so its end is now + 1,770,000 ms.
    QCOMPARE(row.integer(3), now - 30000 + 30 * 60 * 1000);
    QCOMPARE(row.step(), SqliteStatement::Done);
}

void TestHistory::notOpenWithin15Seconds_data()
{
    // Enum values travel as int and are cast back in the test. notOpen says whether a check like
    // this one counts as a page that did not open in time.
    QTest::addColumn<int>("kind"); // CheckOutcome::Kind
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<int>("failure"); // FetchFailure
    QTest::addColumn<double>("totalMs");
    QTest::addColumn<bool>("inMaintenance");
    QTest::addColumn<bool>("notOpen");

    const int success = int(CheckOutcome::Kind::Success);
    const int fault = int(CheckOutcome::Kind::Fault);
    const int error = int(CheckOutcome::Kind::Error);
    const int none = int(FetchFailure::None);
    QTest::newRow("opened at once") << success << 200 << none << 800.0 << false << false;
    // Exactly 15,000 ms is still in time; the count begins above it, as the next row with 15,001
    // shows.
    QTest::newRow("opened at the limit") << success << 200 << none << 15000.0 << false << false;
    QTest::newRow("opened after the limit") << success << 200 << none << 15001.0 << false << true;
    QTest::newRow("refused") << error << 0 << int(FetchFailure::Refused) << 3.0 << false << true;
    QTest::newRow("timed out") << error << 0 << int(FetchFailure::Timeout) << 60000.0 << false
                               << true;
    QTest::newRow("server error page")
        << fault << 503 << int(FetchFailure::HttpStatus) << 90.0 << false << true;
    // A page without its keyword opened: the check list asks whether it opens.
    QTest::newRow("keyword missing") << fault << 200 << none << 90.0 << false << false;
    // At 16,000 ms the page is late, and that alone makes it count; the missing keyword does not
    // matter.
    QTest::newRow("keyword missing and late") << fault << 200 << none << 16000.0 << false << true;
    // Refused like the row above that counts, but a check in maintenance is left out.
    QTest::newRow("refused in maintenance")
        << error << 0 << int(FetchFailure::Refused) << 3.0 << true << false;
}

// Each check lands in its hour's and day's count of checks in which the page
// did not open within 15 s, and a file of version 4 has the raw checks it
// still keeps counted when it is brought to version 5.
void TestHistory::notOpenWithin15Seconds()
{
    QFETCH(int, kind);
    QFETCH(int, httpStatus);
    QFETCH(int, failure);
    QFETCH(double, totalMs);
    QFETCH(bool, inMaintenance);
    QFETCH(bool, notOpen);
    QTemporaryDir folder;
    // With now at 12:34:56.789 the checks are at 10:34:56 and a few seconds after, all in one hour
    // and one day, so a single hourly and a single daily figure hold them.
    const qint64 now = fixedNow();
    const qint64 at = now - 2 * kHourMs;
    {
        HistoryStore store;
        store.open(folder.path(), [now] { return now; }, {.gatherMs = 10, .pruneIntervalMs = 0});
        QVERIFY(waitReady(store));
        // The same check three times, and an ordinary one beside it.
        for (int i = 0; i < 3; ++i) {
            CheckFinished event = check(kSite, at + i * 1000, true);
            event.kind = CheckOutcome::Kind(kind);
            event.httpStatus = httpStatus;
            event.failure = FetchFailure(failure);
            event.times.totalMs = totalMs;
            event.inMaintenance = inMaintenance;
            store.recordCheck(event);
        }
        // An ordinary up check that took 120.4 ms. It must not add to the count, so a store that
        // counted all checks would give 4 and not 3.
        store.recordCheck(check(kSite, at + 5000, true));
        store.flush();
        store.close();
    }
    const QString path = QDir(folder.path()).filePath(QStringLiteral("history.sqlite"));
    // Opens the file afresh at each call, because the file is changed between the two uses.
    const auto counted = [&] {
        HistoryReader reader(path);
        const QList<AggregatePoint> hours = reader.hours(kSite, at - kHourMs, now);
        const QList<AggregatePoint> days = reader.days(kSite, dayStartMs(dayOf(at)), now);
        return std::pair<qint64, qint64>(hours.value(0).notOpen, days.value(0).notOpen);
    };
    const qint64 expected = notOpen ? 3 : 0;
    QCOMPARE(counted(), std::make_pair(expected, expected));

    // As version 4 left the file: no counts.
    {
        // The store above is closed, so the columns can be taken out of the file without its
        // connection in the way.
        SqliteConnection db;
        QVERIFY(db.open(path, false));
        QVERIFY2(db.exec("ALTER TABLE hourly DROP COLUMN not_open;"
                         "ALTER TABLE daily DROP COLUMN not_open; PRAGMA user_version = 4;"),
                 qPrintable(db.lastError()));
    }
    {
        HistoryStore store;
        // The same clock as before keeps the checks two hours old. By the real time they could be
        // past their age, or in the future, when the file is brought up to date.
        store.open(folder.path(), [now] { return now; });
        QVERIFY(waitReady(store));
        store.close();
    }
    // The same numbers again, this time worked out from the raw checks and not counted as they
    // came in.
    QCOMPARE(counted(), std::make_pair(expected, expected));
}

// Serves two purposes. Started as "--child mode folder" it runs one child function and returns its
// result as the exit code; otherwise it runs the tests. The child branch comes first, so Qt Test
// does not get to see those arguments.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--child") == 0) {
        const QString mode = QString::fromLocal8Bit(argv[2]);
        const QString folder = QString::fromLocal8Bit(argv[3]);
        if (mode == QLatin1String("disk-full-then-freed"))
            return childDiskFullThenFreed(folder);
        // The modes "read-only" and "disk-full" both go to childUnwritable(), which tells them
        // apart itself.
        return mode == QLatin1String("write") ? childWrite(folder) : childUnwritable(mode, folder);
    }
    TestHistory test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_history.moc"

// A slow check is marked in its record and counted in its hour and day,
// whatever its outcome, and a file of version 5 gains the counts.
void TestHistory::slowChecksKept()
{
    // Makes a current file, takes the slow counts out of it and marks it version 5, so that
    // opening it again must add the columns before new checks are recorded.
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("history.sqlite"));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    {
        HistoryStore store;
        store.open(folder.path());
        QVERIFY(waitReady(store));
        store.close();
    }
    {
        // Back to version 5, as an older program left it.
        SqliteConnection db;
        QVERIFY(db.open(path, false));
        QVERIFY2(db.exec("ALTER TABLE hourly DROP COLUMN slows; ALTER TABLE daily DROP COLUMN "
                         "slows; PRAGMA user_version = 5;"),
                 qPrintable(db.lastError()));
    }
    HistoryStore store;
    store.open(folder.path());
    QVERIFY(waitReady(store));
    CheckFinished slowUp = check(kSite, now - kHourMs, true);
    slowUp.slow = true;
    CheckFinished inTime = check(kSite, now - 2 * kHourMs, true);
    // Four days old, so it is older than raw checks are kept, and a reader of long periods has to
    // find it in the sums. It is a fault, which shows that slowness is counted apart from the
    // outcome.
    CheckFinished slowFault = check(kSite, now - 4 * kDayMs, true);
    slowFault.kind = CheckOutcome::Kind::Fault;
    slowFault.slow = true;
    slowFault.reason = QStringLiteral("响应慢：用时 3200 毫秒，超过 3000 毫秒");
    // Oldest first, the order in which checks happen.
    for (const CheckFinished& c : {slowFault, inTime, slowUp})
        store.recordCheck(c);
    store.flush();
    store.close();

    SqliteConnection db;
    QVERIFY(db.open(path, true));
    QCOMPARE(db.pragmaValue("PRAGMA user_version"), qint64(HistorySchema::kVersion));
    // Needs both slow checks as raw rows, the one from four days ago included, so the store may
    // not have thinned out its raw checks between the recording and the closing.
    QCOMPARE(db.pragmaValue("SELECT count(*) FROM checks WHERE (flags & 16384) != 0"), 2);
    QCOMPARE(db.pragmaValue("SELECT sum(slows) FROM daily"), 2);
    HistoryReader reader(path);
    // Raw checks, hours and days alike.
    QCOMPARE(reader.uptime(kSite, now - 10 * kDayMs, now).slows, 2);
    QCOMPARE(reader.uptime(kSite, now - 3 * kHourMs, now).slows, 1);
    const QList<ResponsePoint> points = reader.checks(kSite, now - 3 * kHourMs, now);
    // In order of time: the quick check from two hours ago comes first and the slow one after it.
    QCOMPARE(points.size(), 2);
    QVERIFY(!points[0].slow);
    QVERIFY(points[1].slow);
    // Added up over all hours of five days, since the two slow checks are in different hours.
    qint64 hourly = 0;
    for (const AggregatePoint& p : reader.hours(kSite, now - 5 * kDayMs, now))
        hourly += p.figure.slows;
    QCOMPARE(hourly, 2);
}
