#pragma once

#include <QtGlobal>

// The buckets of the history's tiers. Hours are counted from the epoch;
// days are local calendar days (Julian day numbers), so that a day's bar
// covers the operator's day.
namespace HistoryTime {
inline constexpr qint64 kHourMs = 3600LL * 1000;
inline constexpr qint64 kDayMs = 24 * kHourMs;

// How long each tier is kept: a margin above what the queries read.
inline constexpr qint64 kRawKeepMs = 49 * kHourMs;    // read: 48 hours
inline constexpr qint64 kHourlyKeepMs = 33 * kDayMs;  // read: 32 days
inline constexpr qint64 kDailyKeepMs = 401 * kDayMs;  // read: 400 days
inline constexpr qint64 kEventsKeepMs = 400 * kDayMs; // outages, tamper events, alerts
// Where the queries switch tiers, counted back from the end of the period.
inline constexpr qint64 kRawReadMs = 48 * kHourMs;
inline constexpr qint64 kHourlyReadMs = 31 * kDayMs;

inline qint64 hourOf(qint64 ms)
{
    return ms >= 0 ? ms / kHourMs : (ms - kHourMs + 1) / kHourMs;
}
// The local calendar day of a time.
qint64 dayOf(qint64 ms);
// When a local calendar day begins.
qint64 dayStartMs(qint64 day);
} // namespace HistoryTime
