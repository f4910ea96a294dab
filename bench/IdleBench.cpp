/*
 * Measures how much processor time the whole program uses while it has nothing to do but wait. A
 * local server with a 3 s delay and a folder with one site are set up first, then the main window
 * is opened on that folder. cpuShare() wraps each wait and returns a percentage: five pacing
 * pauses, five plain thread sleeps as the reference, and three slow checks. The medians become two
 * rows, each with a goal below 1%.
 */
#include "IdleBench.h"

#include "BenchClock.h"
#include "BenchPages.h"
#include "ResultTable.h"
#include "Samples.h"

#include "MainWindow.h"
#include "monitor/MonitorSession.h"
#include "monitor/SiteCheck.h"
#include "sites/SiteFile.h"
#include "sites/SiteTable.h"
#include "support/EventWait.h"
#include "support/HttpFixture.h"
#include "support/MonitorWaits.h"
#include "support/TestFolder.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

constexpr int kSlowAnswerMs = 3000;

// CPU time over wall time of one call, in percent of one core.
double cpuShare(const std::function<void()>& wait)
{
    // The CPU clock is read first and last, so its span encloses the wall span and no work inside
    // the wait is missed.
    const qint64 cpu0 = BenchClock::processCpuNs();
    const qint64 wall0 = BenchClock::wallNs();
    wait();
    const qint64 wall = BenchClock::wallNs() - wall0;
    const qint64 cpu = BenchClock::processCpuNs() - cpu0;
    // At least 1 ns of wall time is assumed, which rules out a division by zero. With 2 ms of CPU
    // in a wait of 888 ms the result is 0.225.
    return 100.0 * double(cpu) / double(qMax<qint64>(1, wall));
}

QString percent(double value)
{
    return QStringLiteral("%1% of a core").arg(value, 0, 'f', 3);
}

} // namespace

void IdleBench::run(ResultTable& table)
{
    std::fprintf(stderr, "[1] idle cost: pacing pause and a slow fetch\n");
    HttpFixture server;
    HttpRoute slow;
    slow.delayMs = kSlowAnswerMs;
    slow.body = BenchPages::make(16 * 1024);
    slow.headers = {{"Content-Type", BenchPages::contentType()}};
    server.setRoute(QStringLiteral("/slow"), slow);

    TestFolder folder;
    folder.installAlarm();
    SiteFile(folder.webIni())
        .save({QStringLiteral("慢站"), server.url(QStringLiteral("/slow")), BenchPages::keyword()});
    // The whole program, window included: what it repaints while waiting counts.
    MainWindow window(folder.path());
    window.show();
    // Lets the work of opening and first painting finish, so that it isn't counted as idle cost.
    waitHandlingEvents(500);
    MonitorSession* w = window.session();
    // Rows are numbered from 1; this is the one site saved above.
    const SiteRowRef site = w->table()->at(1);

    Samples paused;
    Samples fetch;
    Samples sleep;
    for (int i = 0; i < 5; ++i) {
        paused.add(cpuShare([] { waitHandlingEvents(888); }));
        // Taken in turn with the pauses, so both see the same state of the machine.
        sleep.add(cpuShare([] { std::this_thread::sleep_for(std::chrono::milliseconds(888)); }));
    }
    bool allOk = true;
    for (int i = 0; i < 3; ++i) {
        // As in a pass: the connection states go into the row being checked.
        w->setCurrentRow(1);
        fetch.add(cpuShare([w, &site] { MonitorWaits::check(w->check(), site); }));
        // A check that fails may end without the long wait, so its low CPU share would prove
        // nothing; row 1b passes only when the three checks succeeded.
        allOk = allOk && site->outcome.kind == CheckOutcome::Kind::Success;
    }
    if (!allOk)
        std::fprintf(stderr, "    warning: the slow site's check did not succeed\n");

    const QString ref = QStringLiteral("%1% (sleeping thread)").arg(sleep.median(), 0, 'f', 3);
    table.add({QStringLiteral("1a. Idle: CPU during the 888 ms pacing pause, median of 5"),
               percent(paused.median()), ref, QStringLiteral("n/a (reference ≈ 0)"),
               QStringLiteral("< 1% of a core"), paused.median() < 1.0});
    table.add({QStringLiteral("1b. Idle: CPU during a check whose server answers after 3 s, "
                              "median of 3"),
               percent(fetch.median()), ref, QStringLiteral("n/a (reference ≈ 0)"),
               QStringLiteral("< 1% of a core"), fetch.median() < 1.0 && allOk});
}
