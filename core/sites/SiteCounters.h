#pragma once

#include <QtGlobal>

// A site's counts for this run. They only ever grow, except the failure streak,
// which a success resets. 64-bit: months of checks never wrap them.
struct SiteCounters
{
    qint64 normal = 0;        // successful checks
    qint64 failed = 0;        // failed checks counted as errors
    qint64 failureStreak = 0; // faults and errors since the row's last success
    qint64 alarms = 0;

    bool operator==(const SiteCounters&) const = default;
};
