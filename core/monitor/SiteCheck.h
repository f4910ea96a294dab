#pragma once

#include "change/SuspiciousChange.h"
#include "events/CheckEvents.h"
#include "fetch/CertificateWarnings.h"
#include "fetch/CookieJar.h"
#include "fetch/Page.h"
#include "sites/CheckOutcome.h"
#include "sites/SiteRow.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <optional>

class AlarmPlayer;
class SiteSettingsStore;
class ConnectionTracker;
class PageFetcher;
class SiteEvents;
class SiteTable;

// One check of one site, the failure path it shares with the baseline
// snapshot, the streaks and the alarm. A check keeps to the row it started
// with: commands run during its fetch may renumber the table or remove that
// very row, and its outcome lands in that row or nowhere. What it found goes
// to the table (the row's state) and to the site events (for every listener).
class SiteCheck : public QObject
{
    Q_OBJECT
public:
    // `events` and `tracker` may be null: nothing is told, or no connection state kept.
    SiteCheck(SiteTable* table, PageFetcher* fetcher, AlarmPlayer* player,
              SiteEvents* events = nullptr, ConnectionTracker* tracker = nullptr,
              QObject* parent = nullptr);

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

    // Fetches the row's page, looks for the keyword, compares the page with
    // the baseline when the row's tamper check is on, and applies the outcome
    // to the row.
    void checkSite(const SiteRowRef& row);
    // Takes the row's page as its baseline; a failed fetch is applied to the
    // row like a failed check.
    void takeSnapshot(const SiteRowRef& row);

    // Errors in a row since the last success of any site, all rows together.
    qint64 errorStreak() const { return m_errorStreak; }

    // Sounds the alarm and says in `alarm` whether it could be heard. Never
    // fails towards the caller: without a sound or a device the alarm is silent.
    void playAlarm(AlarmRaised& alarm);

private:
    void tellTamperChange(const SiteRow& row, const QDateTime& at,
                          const QList<SuspiciousChange>& suspicious);
    // One of the pages search engines are shown, fetched within the check's turn.
    std::optional<Page> fetchView(const SiteRowRef& row, const QString& url,
                                  const QByteArray& userAgent, const QByteArray& referer);
    // What a site's checks have shown in this run, for its state changes.
    struct Health
    {
        SiteHealth health = SiteHealth::Unknown;
        QDateTime firstFailure; // of the current run of failures
        QString firstReason;
    };

    // The fetch that a check and a snapshot share: the page, or nothing when
    // the fetch failed (the failure is then applied to the row) or the row was
    // removed while its page was on the way.
    std::optional<Page> fetchPage(const SiteRowRef& row, const QString& url, bool snapshot);
    // Applies a failed fetch: an HTTP error status is a fault of the site, any
    // other failure an error.
    void recordFailure(const SiteRowRef& row, const FetchResult& fetch, const QString& reason,
                       bool snapshot);
    void apply(const SiteRowRef& row, const CheckOutcome& outcome, CheckFinished finished);
    // Tells of a certificate near its end, once per mark.
    void warnOfCertificate(const CheckFinished& finished);

    SiteTable* m_table;
    PageFetcher* m_fetcher;
    AlarmPlayer* m_player;
    SiteEvents* m_events;
    ConnectionTracker* m_tracker;
    QString m_alarmPath;
    MaintenanceTest m_inMaintenance;
    const SiteSettingsStore* m_siteSettings = nullptr;
    qint64 m_errorStreak = 0;
    QHash<SiteId, Health> m_health;
    // Each site's cookies, kept for the run as a returning browser keeps them.
    QHash<SiteId, CookieJar> m_cookies;
    CertificateWarnings m_certificateWarnings;
    QString m_warningsFile;
    QThreadPool m_writer;
};
