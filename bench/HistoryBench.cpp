/*
 * Measures the history from recording to display, in a temporary folder. A first store takes
 * checks at the real time for 11a and 11b and is then closed and its files deleted. A second store
 * at the same path runs on a simulated clock and is filled with a long period of checks for 11f.
 * The uptime queries and the window (11c to 11e) read the file this leaves behind, so they have to
 * come after it. Environment variables can make the simulated period smaller or larger.
 */
#include "HistoryBench.h"

#include "ResultTable.h"
#include "Samples.h"
#include "TimerLatencyProbe.h"

#include "HistoryWindow.h"
#include "history/HistoryReader.h"
#include "history/HistoryStore.h"
#include "history/HistoryTime.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <vector>

using namespace HistoryTime;

namespace {
// The time between two checks of a site, 65.5 s. The simulation steps by it at full rate, and
// check() numbers the passes with it.
constexpr qint64 kPassMs = 65500;

// An unset variable, text that is no number, zero and negative values all give the fallback.
int setting(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// The event depends only on the site and the time, so runs with the same times record the same
// data.
CheckFinished check(SiteId site, qint64 atMs)
{
    CheckFinished event;
    event.site = site;
    event.at = QDateTime::fromMSecsSinceEpoch(atMs);
    // One check in 200 fails: realistic reasons take their room.
    const bool up = (atMs / kPassMs + site) % 200 != 0;
    event.kind = up ? CheckOutcome::Kind::Success : CheckOutcome::Kind::Error;
    event.httpStatus = up ? 200 : 0;
    event.failure = up ? FetchFailure::None : FetchFailure::Timeout;
    event.reason =
        up ? QString() : QStringLiteral("连接超时（Operation timed out after 30000 milliseconds）");
    event.keywordFound = up;
    event.times = {2.1, 12.5, 40.2, 80.7, 95.0 + double(atMs % 97)};
    event.bytes = up ? 48000 + atMs % 1000 : 0;
    return event;
}

// Recent commits stay in the -wal file until SQLite moves them over, so the main file alone would
// look too small. A file that does not exist counts as 0.
qint64 fileBytes(const QString& path)
{
    return QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size() +
           QFileInfo(path + QStringLiteral("-shm")).size();
}

QString mib(qint64 bytes)
{
    return QStringLiteral("%1 MiB").arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

void progress(const char* text)
{
    std::fprintf(stderr, "history: %s\n", text);
    std::fflush(stderr);
}
} // namespace

void HistoryBench::run(ResultTable& table)
{
    const int sites = setting("DUVIDAR_BENCH_HISTORY_SITES", 1000);
    const int days = setting("DUVIDAR_BENCH_HISTORY_DAYS", 365);
    // The full-rate days cannot exceed the whole period: with 1 day set, that day is all at full
    // rate.
    const int fullDays = std::min(days, setting("DUVIDAR_BENCH_HISTORY_FULL_DAYS", 3));
    QTemporaryDir folder;
    const qint64 end = QDateTime::currentMSecsSinceEpoch();
    // Atomic, so that the store may call the clock function from another thread while the loops
    // below move the time on.
    std::atomic<qint64> simulatedNow{end - qint64(days) * kDayMs};

    // 11a. Recording cost on the UI thread, on a file being written.
    {
        HistoryStore store;
        store.open(folder.path());
        QSignalSpy ready(&store, &HistoryStore::statusChanged);
        ready.wait(10000);
        // Made before any timing, so building events is not counted. The nine rounds use 18,000 of
        // the 20,000.
        std::vector<CheckFinished> events;
        for (int i = 0; i < 20000; ++i)
            events.push_back(check(1 + i % sites, end - kDayMs + i * 10));
        Samples record;
        Samples copy;
        for (int round = 0; round < 9; ++round) {
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < 2000; ++i)
                store.recordCheck(events[round * 2000 + i]);
            // Nanoseconds per round to microseconds per check: 4,000,000 ns / 2000 / 1000 is 2 µs.
            record.add(timer.nsecsElapsed() / 2000.0 / 1000.0);
            std::vector<CheckFinished> bare;
            timer.restart();
            for (int i = 0; i < 2000; ++i)
                bare.push_back(events[round * 2000 + i]);
            copy.add(timer.nsecsElapsed() / 2000.0 / 1000.0);
            // Comes after both readings, so flushing counts in neither, and the next round does
            // not start with this one's checks still waiting.
            store.flush();
        }
        // The medians are in microseconds, so the limit of 1000 is the 1 ms goal. The 0.001 keeps
        // the ratio from dividing by zero.
        table.add({QStringLiteral("11a. History: UI-thread time to record one check, median of 9 "
                                  "rounds of 2,000"),
                   QStringLiteral("%1 µs").arg(record.median(), 0, 'f', 2),
                   QStringLiteral("%1 µs (copying the event into a vector)")
                       .arg(copy.median(), 0, 'f', 2),
                   QString::number(record.median() / std::max(copy.median(), 0.001), 'f', 1),
                   QStringLiteral("< 1 ms"), record.median() < 1000});

        // 11b. A pass of 1,000 sites recorded, one check every 2 ms, while a
        // 10 ms timer measures how late the UI thread is.
        TimerLatencyProbe probe;
        probe.start();
        QEventLoop loop;
        int next = 0;
        QTimer feed;
        feed.setInterval(2);
        // Each tick records two checks, so the pass needs 500 ticks, about a second. The event
        // loop runs between them, which lets the probe's timer show any delay.
        QObject::connect(&feed, &QTimer::timeout, &loop, [&] {
            for (int i = 0; i < 2 && next < 1000; ++i, ++next)
                store.recordCheck(check(1 + next, end - 1000 + next));
            if (next >= 1000)
                loop.quit();
        });
        feed.start();
        loop.exec();
        // Flushed while the probe still runs, so that delays from the final writing are included.
        store.flush();
        probe.stop();
        table.add({QStringLiteral("11b. History: longest delay of a 10 ms UI timer while a pass "
                                  "of 1,000 sites is recorded (and written, and pruned)"),
                   QStringLiteral("%1 ms").arg(probe.maxDelayMs(), 0, 'f', 1),
                   QStringLiteral("10 ms (timer interval)"), QStringLiteral("n/a"),
                   QStringLiteral("< 50 ms"), probe.maxDelayMs() < 50});
        store.close();
        // The next store opens the same path and has to start empty. The side files must go too,
        // or their content would be left beside a new database.
        QFile::remove(store.path());
        QFile::remove(store.path() + QStringLiteral("-wal"));
        QFile::remove(store.path() + QStringLiteral("-shm"));
    }

    // 11f. The simulated year, through the writer's path.
    HistoryStore store;
    store.open(folder.path(), [&simulatedNow] { return simulatedNow.load(); },
               {.gatherMs = 250, .batchItems = 20000});
    QSignalSpy ready(&store, &HistoryStore::statusChanged);
    ready.wait(10000);
    progress("simulating");
    QElapsedTimer simulation;
    simulation.start();
    qint64 recorded = 0;
    // The year goes in transactions of up to 20,000 checks, to simulate it
    // in minutes; their log takes the file further than the program's own
    // transactions of a few checks ever do, so it is told apart.
    qint64 bulkLargest = 0;
    const qint64 fullFrom = end - qint64(fullDays) * kDayMs;
    // The step is chosen in the body: an hour at first, then kPassMs for the last days. By default
    // that makes 8,688 hourly and 3,958 full-rate passes, 12,646,000 checks of 1,000 sites.
    for (qint64 t = end - qint64(days) * kDayMs; t < end;) {
        const bool full = t >= fullFrom;
        // Spreads the sites over the pass as a running program would: with 1,000 sites the checks
        // lie 65 ms apart.
        for (int s = 1; s <= sites; ++s)
            store.recordCheck(check(s, t + s * (kPassMs / sites)));
        recorded += sites;
        // The store's clock has to move along with the checks, or it would see the whole period as
        // lying in one moment.
        simulatedNow = t;
        // True in the pass in which the count reaches or passes a multiple of 20,000, with 1,000
        // sites every 20th. This also holds when the number of sites does not divide 20,000.
        if (recorded % 20000 < sites) {
            store.flush();
            bulkLargest = std::max(bulkLargest, fileBytes(store.path()));
        }
        t += full ? kPassMs : kHourMs;
    }
    store.flush();
    const qint64 yearBytes = fileBytes(store.path());
    bulkLargest = std::max(bulkLargest, yearBytes);
    const double simulationSeconds = simulation.elapsed() / 1000.0;
    // A few more hours, written as the program writes: its writer commits
    // what arrived within its gathering time, at 1,000 sites a few checks,
    // so transactions of a few dozen are on the safe side. The file should
    // not grow any more, nor pass the goal on the way.
    const int chunk = setting("DUVIDAR_BENCH_HISTORY_CHUNK", 64);
    // Starts from the size after the bulk phase and leaves out bulkLargest, which is only reported
    // in the note.
    qint64 largest = yearBytes;
    for (qint64 t = end; t < end + 6 * kHourMs; t += kPassMs) {
        simulatedNow = t;
        for (int s = 1; s <= sites; ++s) {
            store.recordCheck(check(s, t + s * (kPassMs / sites)));
            // The second condition flushes the rest of a pass: 1,000 sites in chunks of 64 make 15
            // full chunks and one of 40.
            if (s % chunk == 0 || s == sites) {
                store.flush();
                largest = std::max(largest, fileBytes(store.path()));
            }
        }
    }
    const qint64 laterBytes = fileBytes(store.path());
    // Two conditions have to hold: no size seen in the last six hours reaches 150 MiB, and the
    // final size is at most 2 % above that after the bulk phase, so 100 MiB may become 102.
    table.add({QStringLiteral("11f. History: file with its WAL after a simulated %1 days of %2 "
                              "sites every 65.5 s (%3 checks)")
                   .arg(days)
                   .arg(sites)
                   .arg(recorded),
               mib(yearBytes), QStringLiteral("%1 six simulated hours later").arg(mib(laterBytes)),
               QStringLiteral("n/a"), QStringLiteral("< 150 MiB, not growing"),
               largest < 150LL * 1024 * 1024 && laterBytes <= yearBytes * 102 / 100});
    table.note(QStringLiteral("11f: %1 of the %2 days at the full rate, the others one check per "
                              "site and hour (the same hourly and daily rows), in transactions of "
                              "up to 20,000 checks; %3 s to simulate; largest size seen on the "
                              "way %4. The six hours after it in transactions of %5 checks, as "
                              "the program writes: largest size %6.")
                   .arg(fullDays)
                   .arg(days)
                   .arg(simulationSeconds, 0, 'f', 0)
                   .arg(mib(bulkLargest))
                   .arg(chunk)
                   .arg(mib(largest)));

    // 11c, 11d. Uptime queries, as the windows ask them (off the UI thread).
    const qint64 now = simulatedNow.load();
    Samples one;
    Samples all;
    for (int i = 0; i < 21; ++i) {
        QElapsedTimer timer;
        timer.start();
        // The reader is created inside the measured time, as each query here pays for its own
        // connection. Each run asks for another site as long as there are at least 21.
        HistoryReader reader(store.path());
        reader.uptime(1 + i % sites, now - 30 * kDayMs, now);
        one.add(timer.nsecsElapsed() / 1e6);
    }
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        HistoryReader(store.path()).uptimeOfAll(now - 30 * kDayMs, now);
        all.add(timer.nsecsElapsed() / 1e6);
    }
    table.add({QStringLiteral("11c. History: 30-day uptime of one site (a new connection "
                              "included), median of 21"),
               QStringLiteral("%1 ms").arg(one.median(), 0, 'f', 2), QStringLiteral("n/a"),
               QStringLiteral("n/a"), QStringLiteral("< 5 ms"), one.median() < 5});
    table.add(
        {QStringLiteral("11d. History: 30-day uptime of all %1 sites, median of 5").arg(sites),
         QStringLiteral("%1 ms").arg(all.median(), 0, 'f', 1), QStringLiteral("n/a"),
         QStringLiteral("n/a"), QStringLiteral("< 500 ms"), all.median() < 500});

    // 11e. The history window of one site over that year, until its figures show.
    Samples opening;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        auto* window = new HistoryWindow(store.path(), 1 + i, QStringLiteral("新闻中心"),
                                         QStringLiteral("http://127.0.0.1/"));
        QSignalSpy loaded(window, &HistoryWindow::loaded);
        // Passes the simulated time, so the window asks for the period that holds data.
        window->reload(now);
        window->show();
        // One loaded signal is not enough: the figures count as shown only after the second.
        while (loaded.count() < 2)
            loaded.wait(10000);
        // Handles the events still waiting, such as painting, before the time is taken.
        QCoreApplication::processEvents();
        opening.add(timer.nsecsElapsed() / 1e6);
        window->close();
    }
    table.add({QStringLiteral("11e. History: the history window opened with a year of data until "
                              "its figures show, median of 5"),
               QStringLiteral("%1 ms").arg(opening.median(), 0, 'f', 1), QStringLiteral("n/a"),
               QStringLiteral("n/a"), QStringLiteral("< 200 ms"), opening.median() < 200});
}
