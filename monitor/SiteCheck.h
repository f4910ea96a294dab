#pragma once

#include "fetch/FetchResult.h"
#include "fetch/Page.h"
#include "sites/SiteRow.h"

#include <QObject>
#include <QString>

class AlarmPlayer;
class Inet;
class SiteList;

// One check of one site (CheckSite), its failure path (RecordTimeout), and the
// alarm (PlayAlarm).
class SiteCheck : public QObject
{
    Q_OBJECT
public:
    SiteCheck(SiteList* sites, Inet* inet, AlarmPlayer* player, const QString& programFolder,
              QObject* parent = nullptr);

    // Fetches the row's page, looks for the keyword, compares with the baseline
    // page when the tamper check is on, and writes the outcome into that row
    // only. Never throws.
    void CheckSite(int row);
    // Records a failed check or snapshot of `row` as "超时".
    void RecordTimeout(const SiteRowRef& row, const QString& reason = {},
                       const FetchResult* fetch = nullptr);
    void PlayAlarm();

    const Page& CurrentPage() const { return m_currentPage; }
    qint64 TimeoutStreak() const { return m_timeoutStreak; }
    void setTimeoutStreak(qint64 v) { m_timeoutStreak = v; }
    QString alarmPath() const { return m_alarmPath; }
    void setAlarmPath(const QString& path) { m_alarmPath = path; }

    // The text of a row's tamper cell that means "tamper check off".
    static QString tamperOffText();

signals:
    void alarmRaised();

private:
    void writeServerToolTip(const SiteRowRef& row, const FetchResult& fetch);

    SiteList* m_sites;
    Inet* m_inet;
    AlarmPlayer* m_player;
    QString m_alarmPath;
    Page m_currentPage;
    qint64 m_timeoutStreak = 0;
};
