#pragma once

#include "sites/SiteRow.h"

class MonitorCycle;
class MonitorSession;
class SiteCheck;
class TamperSwitch;

// The monitor runs its checks on the event loop without waiting; a test
// waits for what it started, handling events meanwhile. Each returns false
// when the wait took longer than `timeoutMs`.
namespace MonitorWaits {
// A pass started by runPass() (or the first pass of a start) has ended.
bool passEnded(MonitorCycle* cycle, int timeoutMs = 60000);
// A start's first pass and its pause are over: monitoring is on or off.
bool started(MonitorSession* session, int timeoutMs = 60000);
// No check is under way and none waits its turn.
bool checksDone(MonitorCycle* cycle, int timeoutMs = 60000);
// The tamper switch has switched every row it was asked to.
bool tamperDone(MonitorSession* session, int timeoutMs = 60000);
// One check or snapshot of `row`, started and waited for.
void check(SiteCheck* check, const SiteRowRef& row);
void snapshot(SiteCheck* check, const SiteRowRef& row);
// TamperSwitch::takeBaseline, waited for.
void baseline(TamperSwitch* tamper, const SiteRowRef& row);
} // namespace MonitorWaits
