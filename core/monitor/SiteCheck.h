#pragma once

#include "change/SuspiciousChange.h"
#include "events/CheckEvents.h"
#include "fetch/CertificateWarnings.h"
#include "fetch/CookieJar.h"
#include "fetch/Page.h"
#include "monitor/CheckKind.h"
#include "monitor/LateTamperVerdicts.h"
#include "monitor/TamperTelling.h"
#include "sites/CheckOutcome.h"
#include "sites/SiteConditions.h"
#include "sites/SiteRow.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <optional>
#include <unordered_map>

class AlarmPlayer;
class InspectionReader;
class SiteSettingsStore;
class PageFetcher;
class SiteEvents;
class SiteTable;

// Starts the checks of sites, each as a job of its kind (CheckKinds), and
// applies what they report: the one place where the counters, the streaks,
// the alarm and the check events are worked out, whatever the kind. A check
// keeps to the row it started with: commands run meanwhile may renumber the
// table or remove that very row, and its outcome lands in that row or
// nowhere; its connection states go to that row and that site alone. What
// it found goes to the table (the row's state) and to the site events.
class SiteCheck : public QObject
{
    Q_OBJECT
public:
    // `events` may be null: nothing is told.
    SiteCheck(SiteTable* table, PageFetcher* fetcher, AlarmPlayer* player,
              SiteEvents* events = nullptr, QObject* parent = nullptr);

    // Where each site's own options (its tamper settings) are kept.

    void setSiteSettings(const SiteSettingsStore* settings) { m_siteSettings = settings; }

    void setAlarmSound(const QString& path) { m_alarmPath = path; }

    // Where the certificate marks warned of are kept, so that a restart does
    // not warn of them again: [CertificateWarnings]/<site id> of the
    // program's settings file, read now and written off this thread at each
    // warning. Without one, each run warns afresh.
    void setCertificateWarningsFile(const QString& path);
    // Waits for the marks being written; for the program's end and tests.
    void waitForWrites() { m_writer.waitForDone(); }
    // Whether a site is being worked on at a time: its alarm then stays
    // silent and uncounted, and the events say so. Set by
    // whoever keeps the maintenance windows; unset, no site ever is.
    using MaintenanceTest = std::function<bool(SiteId site, const QDateTime& at)>;
    void setMaintenanceTest(MaintenanceTest test) { m_inMaintenance = std::move(test); }

    // Whether an alarm of a site is heard now: the operator may have
    // acknowledged it or muted them all. Unset, every alarm is.
    using SoundTest = std::function<bool(SiteId site)>;
    void setSoundTest(SoundTest test) { m_soundsFor = std::move(test); }
    // Silences the alarm now sounding when it is `site`'s (kNoSite: whoever's).
    void stopAlarm(SiteId site);

    // Starts a check of the row by its kind (a snapshot: the page becomes
    // the tamper baseline; a failure counts like a failed check), with the
    // site's own time-out. The job belongs to `parent`;
    // its report is applied to the row before anyone else hears of its
    // end (CheckJob::finished); deleting the job first cancels it, and it
    // counts nothing. Null when the row is no longer in the table.
    CheckJob* start(const SiteRowRef& row, bool snapshot, QObject* parent);

    // The rules' analyses that outlasted their checks.
    LateTamperVerdicts* lateVerdicts() const { return m_lateVerdicts; }

    // Errors in a row since the last success of any site, all rows together.
    qint64 errorStreak() const { return m_errorStreak; }

    // Sounds the alarm and says in `alarm` whether it could be heard. Never
    // fails towards the caller: without a sound or a device the alarm is silent.
    void playAlarm(AlarmRaised& alarm);

private:
    // Applies what a job found to its row.
    void applyReport(const SiteRowRef& row, const CheckReport& report);
    // What a site's checks have shown in this run, for its state changes.
    struct Health
    {
        SiteHealth health = SiteHealth::Unknown;
        QDateTime firstFailure; // of the current run of failures
        QString firstReason;
        int successStreak = 0; // successes since the last failure
        int slowStreak = 0;    // slow answers in a row
        bool slowTold = false; // "响应慢" told, "恢复正常" not yet
    };

    void apply(const SiteRowRef& row, CheckOutcome outcome, CheckFinished finished);
    // Whether the answer was slow, and a failure for it, by the site's own threshold.
    static void judgeSlow(const SiteConditions& conditions, CheckOutcome& outcome,
                          CheckFinished& finished);
    // "响应慢" after the site's slow checks in a row, "恢复正常" after one in time.
    void tellSlowness(Health& health, const SiteConditions& conditions,
                      const CheckFinished& finished);
    // Tells of a certificate near its end, once per mark.
    void warnOfCertificate(const CheckFinished& finished);

    SiteTable* m_table;
    PageFetcher* m_fetcher;
    AlarmPlayer* m_player;
    SiteEvents* m_events;
    QString m_alarmPath;
    MaintenanceTest m_inMaintenance;
    SoundTest m_soundsFor;
    SiteId m_soundingSite = kNoSite;
    const SiteSettingsStore* m_siteSettings = nullptr;
    qint64 m_errorStreak = 0;
    QHash<SiteId, Health> m_health;
    // Each site's cookies, kept for the run as a returning browser keeps them.
    std::unordered_map<SiteId, CookieJar> m_cookies;
    TamperTelling m_tamperTelling;
    LateTamperVerdicts* m_lateVerdicts;
    InspectionReader* m_inspection;
    CertificateWarnings m_certificateWarnings;
    QString m_warningsFile;
    QThreadPool m_writer;
};
