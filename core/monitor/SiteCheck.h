#pragma once

#include "fetch/CookieJar.h"
#include "fetch/Page.h"
#include "sites/CheckOutcome.h"
#include "sites/SiteRow.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <optional>

class AlarmPlayer;
class PageFetcher;
class SiteTable;

// One check of one site, the failure path it shares with the baseline
// snapshot, and the alarm. A check keeps to the row it started with: commands
// run during its fetch may renumber the table or remove that very row, and
// its outcome lands in that row or nowhere.
class SiteCheck : public QObject
{
    Q_OBJECT
public:
    SiteCheck(SiteTable* table, PageFetcher* fetcher, AlarmPlayer* player,
              QObject* parent = nullptr);

    void setAlarmSound(const QString& path) { m_alarmPath = path; }

    // Fetches the row's page, looks for the keyword, compares the page with
    // the baseline when the row's tamper check is on, and applies the outcome
    // to the row.
    void checkSite(const SiteRowRef& row);
    // The fetch that a check and a snapshot share: the page, or nothing when
    // the fetch failed (the failure is then applied to the row) or the row was
    // removed while its page was on the way.
    std::optional<Page> fetchPage(const SiteRowRef& row, const QString& url);
    // Applies a failed fetch: an HTTP error status is a fault of the site, any
    // other failure an error.
    void recordFailure(const SiteRowRef& row, const FetchResult& fetch, const QString& reason);

    // The page of the latest check whose fetch succeeded.
    const Page& currentPage() const { return m_currentPage; }
    // Errors in a row since the last success of any site, all rows together.
    qint64 timeoutStreak() const { return m_timeoutStreak; }

    // Sounds the alarm for row number `row`. Never fails towards the caller:
    // without a sound or a device the alarm is silent.
    void playAlarm(int row);

signals:
    // The alarm sounded for row number `row`.
    void alarmRaised(int row);

private:
    void apply(const SiteRowRef& row, const CheckOutcome& outcome);

    SiteTable* m_table;
    PageFetcher* m_fetcher;
    AlarmPlayer* m_player;
    QString m_alarmPath;
    Page m_currentPage;
    qint64 m_timeoutStreak = 0;
    // Each site's cookies, kept for the run as a returning browser keeps them.
    QHash<SiteId, CookieJar> m_cookies;
};
