/*
 * Turns the monitor's event-loop work into blocking calls for a test. The functions returning bool
 * poll a state until it holds or the timeout passes, while check(), snapshot() and baseline() wait
 * up to 60 seconds for a finishing signal and report no outcome.
 */
#include "support/MonitorWaits.h"

#include "monitor/CheckKind.h"
#include "monitor/MonitorCycle.h"
#include "monitor/MonitorSession.h"
#include "monitor/SiteCheck.h"
#include "monitor/TamperSwitch.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace MonitorWaits {

bool passEnded(MonitorCycle* cycle, int timeoutMs)
{
    return QTest::qWaitFor([cycle] { return !cycle->passRunning(); }, timeoutMs);
}

bool started(MonitorSession* session, int timeoutMs)
{
    return QTest::qWaitFor([session] { return session->state() != MonitorState::Starting; },
                           timeoutMs);
}

bool checksDone(MonitorCycle* cycle, int timeoutMs)
{
    // Both conditions are needed: the last check can still be running after the queue has emptied.
    return QTest::qWaitFor([cycle] { return !cycle->checking() && cycle->waitingChecks() == 0; },
                           timeoutMs);
}

bool tamperDone(MonitorSession* session, int timeoutMs)
{
    return QTest::qWaitFor([session] { return !session->tamperBusy(); }, timeoutMs);
}

namespace {
void run(SiteCheck* check, const SiteRowRef& row, bool snapshot)
{
    const std::unique_ptr<CheckJob> job(check->start(row, snapshot, nullptr));
    if (!job)
        return;
    // The spy sees only signals emitted after this line; declared after the job, it is destroyed
    // first.
    QSignalSpy done(job.get(), &CheckJob::finished);
    done.wait(60000);
}
} // namespace

void check(SiteCheck* check, const SiteRowRef& row)
{
    run(check, row, false);
}

void snapshot(SiteCheck* check, const SiteRowRef& row)
{
    run(check, row, true);
}

void baseline(TamperSwitch* tamper, const SiteRowRef& row)
{
    QSignalSpy done(tamper, &TamperSwitch::snapshotFinished);
    tamper->takeBaseline(row);
    done.wait(60000);
}

} // namespace MonitorWaits
