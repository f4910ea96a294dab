#pragma once

#include "sites/SiteId.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>

// What the history keeps and gives back. Times are milliseconds since the
// epoch (UTC); response times are milliseconds.

// Whether the history is being written.
enum class HistoryStatus
{
    Closed,   // not opened yet, or closed
    Ready,    // checks are being kept
    Disabled, // the file cannot be opened: checks are not kept this run
    // The file is open but its latest write failed (a full disk, a lock):
    // what came meanwhile waits in memory and is written once it can be.
    Stalled,
};

// Why the history was disabled.
enum class HistoryProblem
{
    None,
    ReadOnly,    // the folder or the file may not be written
    DiskFull,    // the disk (or the user's quota) is full
    NewerSchema, // written by a newer version of the program: left alone
    Damaged,     // not a database, or a damaged one
    CannotOpen,  // any other failure to open
    CannotWrite, // the file is open, but a write failed for another reason
    // With HistoryStatus::Ready: the file was damaged and has been moved
    // aside (the detail names the copy); a new one is kept.
    MovedAside,
};

// One attempt to send an alert for a site (mail, webhook, ...) and how it went.
struct AlertRecord
{
    SiteId site = kNoSite;
    QDateTime at;
    QString channel;   // how it was sent, e.g. "mail", "webhook"
    QString recipient; // to whom, without any secret
    bool delivered = false;
    QString detail; // the sender's account of a failure; empty when delivered
    // What the alert told, in the alert's own words (e.g. "网站故障",
    // "网站恢复", "有木马"); empty in records from before it was kept.
    QString kind;
};

// The operator quieted an alarm on this computer: a site's acknowledged
// ("确认报警"), or all of them muted for a while.
struct AcknowledgementRecord
{
    SiteId site = kNoSite; // kNoSite: all sites muted
    QDateTime at;
    QString user;    // who, on this computer
    QDateTime until; // the end of a mute; invalid for an acknowledgement
};

// Checks of a period counted.
// A check is up only when it succeeded; a page whose keyword is missing or
// that differs from its baseline is down, as the main window shows it.
struct UptimeFigure
{
    qint64 checks = 0; // every check, maintenance included, baseline snapshots not
    qint64 ups = 0;
    qint64 downs = 0; // maintenance excluded from ups and downs
    // Of the downs, those where the site answered but its content was wrong
    // (keyword missing, page changed); the rest could not be reached (no
    // answer, or an HTTP error status).
    qint64 contentDowns = 0;
    qint64 unreachableDowns() const { return downs - contentDowns; }
    // Checks slower than the site's threshold, up or down (slowAfterMs).
    qint64 slows = 0;
    // Percentage of ups among ups and downs; negative when there were none.
    double percent() const { return ups + downs > 0 ? 100.0 * ups / (ups + downs) : -1.0; }
};

// One raw check for the response-time chart.
struct ResponsePoint
{
    qint64 atMs = 0;
    double totalMs = 0;
    bool up = false;
    bool answered = false; // false when no answer came (the time means nothing)
    bool slow = false;     // slower than the site's threshold
};

// One hour or one day of one site.
struct AggregatePoint
{
    SiteId site = kNoSite;
    qint64 startMs = 0; // the hour's or the local day's start
    UptimeFigure figure;
    double minMs = 0;
    double avgMs = 0; // over the checks that got an answer; 0 when none did
    double maxMs = 0;
    // Of the checks outside maintenance, those in which the page did not
    // open within 15 s (no page, or a page later than that); 0 for figures
    // from before version 5 kept the count.
    qint64 notOpen = 0;
};

struct OutageRecord
{
    SiteId site = kNoSite;
    qint64 startMs = 0;
    qint64 endMs = 0; // 0 while it lasts
    QString reason;   // the first failure's
    bool alarmSent = false;
};

struct TamperRecord
{
    SiteId site = kNoSite;
    qint64 atMs = 0;
    QString summary;
    QString firstSuspicious;
};

Q_DECLARE_METATYPE(AlertRecord)
Q_DECLARE_METATYPE(AcknowledgementRecord)
Q_DECLARE_METATYPE(HistoryStatus)
Q_DECLARE_METATYPE(HistoryProblem)
