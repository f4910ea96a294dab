#pragma once

#include <QtGlobal>

class SqliteConnection;

// The tables of history.sqlite and their versions (PRAGMA user_version).
// Version 1 kept one row per check with an up flag and a response time;
// version 2 keeps the whole check in few bytes, hourly and daily aggregates,
// outages, tamper events and alerts; version 3 counts a check up only when
// it succeeded, tells content failures apart and keeps what an alert told
// (docs/HISTORY-SCHEMA.md); version 4 keeps who acknowledged an alarm;
// version 5 counts the checks in which the page did not open within 15 s;
// version 6 marks slow checks and counts them by hour and day.
class HistorySchema
{
public:
    static constexpr int kVersion = 6;
    // The government-site check list's limit for a page to open.
    static constexpr qint64 kOpenWithinMs = 15000;

    enum class Outcome
    {
        Current,  // already at kVersion
        Created,  // an empty file given the tables
        Migrated, // an older version brought up to date; see hasVersion1Checks
        Newer,    // made by a newer program: not touched
        Failed,   // see the connection's lastError
    };

    // Brings the database to kVersion in one transaction.
    static Outcome prepare(SqliteConnection& db);

    // Version 1's checks, renamed to checks_v1, still to be brought into the
    // current tables (the writer does it through its own path, then drops it).
    static bool hasVersion1Checks(SqliteConnection& db);

    // The bits of checks.flags.
    enum Flag
    {
        KindMask = 0x3,   // CheckOutcome::Kind
        FailureShift = 2, // FetchFailure, 4 bits
        FailureMask = 0xF << FailureShift,
        KeywordFound = 1 << 6,
        TamperShift = 7, // TamperVerdict, 2 bits
        TamperMask = 0x3 << TamperShift,
        InMaintenance = 1 << 9,
        Snapshot = 1 << 10,
        Up = 1 << 11,          // the check succeeded
        Answered = 1 << 12,    // an answer came
        ContentDown = 1 << 13, // failed for its content: keyword missing, page changed
        Slow = 1 << 14,        // slower than the site's threshold (version 6)
    };

    // The flags of a check of `kind` (CheckOutcome::Kind's number), from
    // what it found; the keyword, tamper, maintenance, snapshot and slow bits are
    // taken from `otherFlags`.
    static qint64 flagsOf(int kind, qint64 httpStatus, qint64 failure, qint64 otherFlags);
    // Whether a check counts as one in which the page did not open within
    // 15 s: no page came, or it came later; snapshots and checks in
    // maintenance are no samples.
    static bool notOpen(qint64 flags, qint64 totalMs);
};
