#pragma once

#include "change/SuspiciousChange.h"
#include "fetch/ConnectionState.h"
#include "fetch/FetchResult.h"
#include "inspection/FilingNumbers.h"
#include "sites/CheckOutcome.h"
#include "sites/SiteId.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>

// What the watchdog tells everyone who follows it: the table model, the
// desktop notification, the tray, the history, the alerts and the metrics.
// Every event names its site by id, never by row number, so it stays true
// whatever commands renumber the table meanwhile.

// Whether a site is up as far as the checks know.
enum class SiteHealth
{
    Unknown, // not checked yet in this run
    Up,
    Down,
};

// Which rule raised an alarm.
enum class AlarmRule
{
    SiteStreak,         // the site's own second failure in a row
    ProgramErrorStreak, // failures of different sites in a row: this computer's network
};

// What the tamper comparison of a check found.
enum class TamperVerdict
{
    NotChecked, // the tamper check is off for the site
    Unchanged,
    Changed,
};

// How long each phase of a fetch took, in milliseconds from its start.
struct PhaseTimes
{
    double nameLookupMs = 0;
    double connectMs = 0;
    double tlsMs = 0;
    double firstByteMs = 0;
    double totalMs = 0;
};

// One check (or baseline snapshot) of one site has finished.
struct CheckFinished
{
    SiteId site = kNoSite;
    QDateTime at;
    CheckOutcome::Kind kind = CheckOutcome::Kind::None;
    long httpStatus = 0;
    FetchFailure failure = FetchFailure::None;
    QString reason; // the fetcher's account of a failure; empty on success
    PhaseTimes times;
    // What the site's slow threshold is held against: a page's whole
    // transfer, a port's connect.
    double answerMs = 0;
    // Longer than the site's threshold (slowAfterMs).
    bool slow = false;
    qint64 bytes = 0;
    bool keywordFound = false;
    TamperVerdict tamper = TamperVerdict::NotChecked;
    bool inMaintenance = false;
    bool snapshot = false; // taken when the tamper check was switched on
    // When the server's certificate ends; invalid over plain HTTP.
    QDateTime certificateExpiry;
};

// A site went from one health to another.
struct SiteStateChange
{
    SiteId site = kNoSite;
    QDateTime at;
    SiteHealth from = SiteHealth::Unknown;
    SiteHealth to = SiteHealth::Unknown;
    QString reason;      // why it is down (the first failure's reason); empty when up
    QDateTime downSince; // when the outage began: its first failed check
    bool inMaintenance = false;
};

// The alarm was raised for a site.
struct AlarmRaised
{
    SiteId site = kNoSite;
    QDateTime at;
    AlarmRule rule = AlarmRule::SiteStreak;
    QString reason;
    bool inMaintenance = false; // then nothing sounded and nothing is sent
    // The operator acknowledged the site's alarm or muted them all: counted
    // and sent as ever, but not heard.
    bool quieted = false;
    bool sounded = false;
    QString soundError; // why it could not be heard, when it could not
};

// A check found a page that differs from the site's baseline.
struct TamperChangeFound
{
    SiteId site = kNoSite;
    QDateTime at;
    // What came in, in one line (TamperFindings::summary): the suspicious
    // changes, or "页面内容有变化" with the sizes.
    QString summary;
    QString firstSuspicious; // empty when no suspicious change was named
    // Every suspicious change the page has and its baseline had not, in
    // the page's order; empty for a change the finder sees nothing in.
    QList<SuspiciousChange> findings;
    qint64 baselineBytes = 0;
    qint64 pageBytes = 0;
};

// A site's answers became slow (its slowChecksToAlert-th slow check in a
// row) or, once told so, came in time again.
struct SlowAnswers
{
    SiteId site = kNoSite;
    QDateTime at;
    bool slow = true;    // false: the first check in time after slow ones
    double answerMs = 0; // the check's own time
    int thresholdMs = 0; // the site's slowAfterMs
    int inARow = 0;      // slow checks in a row, when slow
};

// A site's certificate is running out: told once for each of the marks of
// 30, 14, 7, 3 and 1 days left, the nearest one reached.
struct CertificateExpiring
{
    SiteId site = kNoSite;
    QDateTime at;
    int mark = 0;        // the mark reached, in days
    qint64 daysLeft = 0; // days left on the calendar (CertificateWarnings::daysLeft)
    QDateTime notAfter;
};

// What a lookup found of the registration of a site's domain: told for each
// site whose host lies in it, at the start (from the last run's lookups), at
// each lookup that finds a date, and with an invalid `expiry` once the site's
// host is no longer in a domain that has one.
struct DomainExpiry
{
    SiteId site = kNoSite;
    QString domain; // the registered domain ("example.com.cn")
    QDateTime expiry;
    QDateTime checkedAt; // when the registry said so
};

// A site's domain is running out: told once for each of the marks of 30,
// 14, 7, 3 and 1 days left, the nearest one reached, as for certificates.
struct DomainExpiring
{
    SiteId site = kNoSite;
    QDateTime at;
    QString domain;
    int mark = 0;
    qint64 daysLeft = 0; // days left on the calendar (CertificateWarnings::daysLeft)
    QDateTime expiry;
};

// What a page of a site in inspection mode shows that the government-site
// check list judges: its newest publication date and its filing numbers.
struct InspectionRead
{
    SiteId site = kNoSite;
    QDateTime at;            // when the page came
    QDate newestPublication; // invalid when the page shows no date
    FilingNumbers::Found filing;
};

Q_DECLARE_METATYPE(CheckFinished)
Q_DECLARE_METATYPE(InspectionRead)
Q_DECLARE_METATYPE(SlowAnswers)
Q_DECLARE_METATYPE(DomainExpiry)
Q_DECLARE_METATYPE(DomainExpiring)
Q_DECLARE_METATYPE(CertificateExpiring)
Q_DECLARE_METATYPE(SiteStateChange)
Q_DECLARE_METATYPE(AlarmRaised)
Q_DECLARE_METATYPE(TamperChangeFound)
