/*
 * Drives a main window over a 20,000-row site file and times what its user would feel: freezes of
 * the event loop, filter keys and header clicks. Each of three rounds writes the full file, builds
 * a fresh window through ScaleTarget, and deletes last, since deletion halves the list the earlier
 * steps count on. Readings gather in Samples across the rounds, while the Ok flags record whether
 * the work really happened, so a fast but wrong result fails its row. Start-up is timed apart, in
 * child processes.
 */
#include "ScaleBench.h"

#include "BenchPages.h"
#include "ChildProgram.h"
#include "ResultTable.h"
#include "Samples.h"
#include "ScaleTarget.h"
#include "TimerLatencyProbe.h"

#include "support/HttpFixture.h"
#include "support/TestFolder.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

constexpr int kSites = 20000;
constexpr int kFewSites = 30;
constexpr int kRuns = 3;
constexpr int kStartRuns = 5;
constexpr double kGoalMs = 50;

// Builds the flat list the site file is saved from: name, address and keyword in turn, so two
// sites give six strings. Names count from 1 without padding, and the row counts expected by the
// filter step depend on that.
QStringList siteValues(int count, const QString& url)
{
    QStringList values;
    values.reserve(count * 3);
    for (int i = 1; i <= count; ++i)
        values << QStringLiteral("网站%1").arg(i) << url << BenchPages::keyword();
    return values;
}

// Waits without blocking the thread, so the probe's timer can fire meanwhile. A plain 500 ms sleep
// would itself read as a delay of about 490 ms.
void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The longest timer delay while `work` runs, and how long it ran.
struct Timed
{
    Samples delay;
    Samples duration;
    // Belongs to the gap with the longest delay. It spans that gap from tick to tick, including
    // the 10 ms interval that the delay leaves out.
    double worstGapCpuMs = 0;

    void measure(TimerLatencyProbe& probe, const std::function<void()>& work)
    {
        QElapsedTimer clock;
        probe.start();
        clock.start();
        work();
        const double ms = clock.nsecsElapsed() / 1e6;
        // Stopping takes a last reading. Work that never returns to the event loop lets no tick
        // through, so 80 ms of it shows up here as a delay of 70 ms.
        probe.stop();
        // The maximum still covers earlier runs alone, so the CPU figure is replaced when this run
        // is at least as slow as the worst before it.
        if (probe.maxDelayMs() >= delay.max())
            worstGapCpuMs = probe.maxGapCpuMs();
        delay.add(probe.maxDelayMs());
        duration.add(ms);
    }

    QString log() const
    {
        return QStringLiteral("delay %1; whole operation %2 ms")
            .arg(delay.summary(1), duration.summary(1));
    }
};

// Gives the milliseconds from launch to the first finished paint, or -1 if the child failed or did
// not print its line. Both times must come from the same clock.
double startupMs(const QString& folder)
{
    const ChildProgram::Run run = ChildProgram::run(QStringLiteral("bench_child_duvidar"),
                                                    {QStringLiteral("start"), folder}, 300000);
    const qint64 shown = run.values.value(QStringLiteral("shown"), -1);
    if (!run.ok || shown < 0) {
        std::fprintf(stderr, "    warning: start-up: %s\n", qPrintable(run.error));
        return -1;
    }
    return double(shown - run.launchedNs) / 1e6;
}

// The median decides and the worst delay is just shown: 12, 15 and 80 ms pass the goal of 50 ms
// with a median of 15. No readings or a false `ok` fail the row. `what` is filled in first, so it
// must not contain a place marker such as %2.
ResultTable::Row delayRow(const QString& what, const Timed& timed, const Samples& idle, bool ok)
{
    return {QStringLiteral("8%1, %2 sites, median of %3 (worst %4 ms)")
                .arg(what)
                .arg(kSites)
                .arg(timed.delay.count())
                .arg(timed.delay.max(), 0, 'f', 1),
            QStringLiteral("%1 ms").arg(timed.delay.median(), 0, 'f', 1),
            QStringLiteral("%1 ms (idle event loop)").arg(idle.median(), 0, 'f', 1),
            QStringLiteral("n/a"),
            QStringLiteral("< %1 ms").arg(kGoalMs),
            ok && timed.delay.count() > 0 && timed.delay.median() < kGoalMs};
}

} // namespace

void ScaleBench::run(ResultTable& table)
{
    std::fprintf(stderr, "[8] scale: %d sites\n", kSites);
    HttpFixture server;
    HttpRoute route;
    route.body = BenchPages::make(16 * 1024, 7);
    route.headers = {{"Content-Type", BenchPages::contentType()}};
    server.setRoute(QStringLiteral("/page"), route);
    const QStringList many = siteValues(kSites, server.url(QStringLiteral("/page")));

    TestFolder folder;
    folder.installAlarm();
    TimerLatencyProbe probe;
    Samples idle;
    Timed pass;
    Timed selectAll;
    Timed removal;
    bool passOk = true;
    bool selectOk = true;
    bool removalOk = true;
    Samples filterKey;
    Samples sortClick;
    bool filterOk = true;
    bool sortOk = true;
    const int ticked = kSites / 2;
    for (int i = 0; i < kRuns; ++i) {
        // Each run starts from the whole list: the deletion rewrote the file.
        ScaleTarget::writeSiteFile(folder.webIni(), many);
        ScaleTarget target(folder.path());
        passOk = passOk && target.siteCount() == kSites;
        probe.start();
        runEventLoop(500);
        probe.stop();
        idle.add(probe.maxDelayMs());

        target.tick(ticked, true);
        pass.measure(probe, [&] { target.runPass(10); });
        // A pass that skipped the row or failed its fetch could look fast, so the row must hold a
        // successful outcome.
        passOk = passOk && target.checkedFine(ticked);
        target.tick(ticked, false);

        // Ticking every row, then unticking every row.
        for (const bool on : {true, false}) {
            selectAll.measure(probe, [&] { target.clickSelectAll(); });
            // The first and last row stand for the list. Reading them after the measurement keeps
            // the lookup out of the timing. Two clicks in three rounds give six readings.
            selectOk = selectOk && target.isTicked(1) == on && target.isTicked(kSites) == on;
        }

        // The filter: "网站1999" typed a character at a time, then taken back, each key timed
        // until the table shows its rows.
        const QString typed = QStringLiteral("网站1999");
        // Rows left after each key. Both Chinese characters match every name, then the digits
        // select names by how their number begins: 1 matches 1, 10-19, 100-199, 1000-1999 and
        // 10000-19999, which makes 1+10+100+1000+10000 = 11111. The full text leaves 1999 and
        // 19990-19999, so 11.
        const QList<int> expected = {kSites, kSites, 11111, 1111, 111, 11};
        for (qsizetype k = 0; k < typed.size(); ++k) {
            QElapsedTimer clock;
            clock.start();
            const int rows = target.typeIntoFilter(typed.mid(k, 1));
            filterKey.add(clock.nsecsElapsed() / 1e6);
            filterOk = filterOk && rows == expected.value(k);
        }
        // An empty text stands for Backspace. Six keys in and six out make 12 readings a round.
        for (qsizetype k = typed.size(); k > 0; --k) {
            QElapsedTimer clock;
            clock.start();
            target.typeIntoFilter(QString());
            filterKey.add(clock.nsecsElapsed() / 1e6);
        }
        // One more Backspace on the emptied box changes no text but returns the row count, which
        // must be the full list again.
        filterOk = filterOk && target.typeIntoFilter(QString()) == kSites;
        // The header's sort by name: ascending, descending, the file's order.
        for (int step = 0; step < 3; ++step) {
            QElapsedTimer clock;
            clock.start();
            sortOk = sortOk && target.clickNameHeader() == kSites;
            sortClick.add(clock.nsecsElapsed() / 1e6);
        }

        // Rows 1, 3 and so on up to 19999, so 10000 go and 10000 stay. The ticks address the
        // table's own rows, whatever order the view shows.
        for (int r = 1; r <= kSites; r += 2)
            target.tick(r, true);
        removal.measure(probe, [&] { target.deleteTicked(); });
        removalOk = removalOk && target.siteCount() == kSites / 2;
    }
    std::fprintf(stderr, "    idle max delay ms: %s\n", qPrintable(idle.summary(1)));
    std::fprintf(stderr, "    pass over one ticked row: %s\n", qPrintable(pass.log()));
    std::fprintf(stderr, "    select-all: %s\n", qPrintable(selectAll.log()));
    std::fprintf(stderr, "    delete every other row: %s\n", qPrintable(removal.log()));
    std::fprintf(stderr, "    filter keystroke ms: %s\n", qPrintable(filterKey.summary(1)));
    std::fprintf(stderr, "    header sort click ms: %s\n", qPrintable(sortClick.summary(1)));

    // Start-up: the same program over the long list and over a short one, alternately.
    TestFolder few;
    few.installAlarm();
    ScaleTarget::writeSiteFile(few.webIni(),
                               siteValues(kFewSites, server.url(QStringLiteral("/page"))));
    // The last deletion left half the list in the file, so it is written in full again.
    ScaleTarget::writeSiteFile(folder.webIni(), many);
    startupMs(folder.path()); // warm-up: both find their libraries in the page cache
    startupMs(few.path());
    Samples startMany;
    Samples startFew;
    for (int i = 0; i < kStartRuns; ++i) {
        const double a = startupMs(folder.path());
        const double b = startupMs(few.path());
        // A failed start is -1 and must not enter the median; the start-up row then fails for its
        // missing reading.
        if (a >= 0)
            startMany.add(a);
        if (b >= 0)
            startFew.add(b);
    }
    std::fprintf(stderr, "    start-up ms, %d sites: %s\n", kSites,
                 qPrintable(startMany.summary(1)));
    std::fprintf(stderr, "    start-up ms, %d sites: %s\n", kFewSites,
                 qPrintable(startFew.summary(1)));

    table.add(delayRow(QStringLiteral("a. Longest delay of a 10 ms UI timer during a pass over one "
                                      "ticked row"),
                       pass, idle, passOk));
    table.add(delayRow(QStringLiteral("b. The same during the deletion of every other row"),
                       removal, idle, removalOk));
    table.add(delayRow(QStringLiteral("c. The same during a click on select-all (on, then off)"),
                       selectAll, idle, selectOk));
    // Here the slowest key decides, although the median is the figure shown: one key of 60 ms
    // fails the row.
    table.add({QStringLiteral("8e. The filter: one key typed into filterBox (\u201c网站1999\u201d "
                              "typed and taken back) until the table shows its rows, %1 sites, "
                              "median of %2 (worst %3 ms)")
                   .arg(kSites)
                   .arg(filterKey.count())
                   .arg(filterKey.max(), 0, 'f', 1),
               QStringLiteral("%1 ms").arg(filterKey.median(), 0, 'f', 1), QString(), QString(),
               QStringLiteral("< %1 ms").arg(kGoalMs),
               filterOk && filterKey.count() > 0 && filterKey.max() < kGoalMs});
    table.add({QStringLiteral("8f. A click on the name column's header (by name, the other way "
                              "round, the file's order), %1 sites, median of %2 (worst %3 ms)")
                   .arg(kSites)
                   .arg(sortClick.count())
                   .arg(sortClick.max(), 0, 'f', 1),
               QStringLiteral("%1 ms").arg(sortClick.median(), 0, 'f', 1), QString(), QString(),
               QString(), sortOk});
    const double ratio = startMany.median() / startFew.median();
    table.add({QStringLiteral("8d. Start-up to main window shown, %1 sites, median of %2")
                   .arg(kSites)
                   .arg(startMany.count()),
               QStringLiteral("%1 ms").arg(startMany.median(), 0, 'f', 1),
               QStringLiteral("%1 ms (%2 sites)").arg(startFew.median(), 0, 'f', 1).arg(kFewSites),
               QString::number(ratio, 'f', 2), QStringLiteral("≤ 2"),
               ratio <= 2 && startMany.count() == kStartRuns && startFew.count() == kStartRuns});
    table.note(QStringLiteral("8: whole operations (median): the pass %1 ms (its one fetch of a "
                              "16 KiB page from the loopback server included), select-all %2 ms, "
                              "the deletion %3 ms. In the worst gap the UI thread itself ran %4 ms "
                              "(pass), %5 ms (select-all), %6 ms (deletion) of CPU.")
                   .arg(pass.duration.median(), 0, 'f', 1)
                   .arg(selectAll.duration.median(), 0, 'f', 1)
                   .arg(removal.duration.median(), 0, 'f', 1)
                   .arg(pass.worstGapCpuMs, 0, 'f', 1)
                   .arg(selectAll.worstGapCpuMs, 0, 'f', 1)
                   .arg(removal.worstGapCpuMs, 0, 'f', 1));
}
