#pragma once

#include "events/CheckEvents.h"
#include "inspection/AvailabilityRule.h"
#include "inspection/InspectionSettings.h"
#include "sites/SiteId.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

class HistoryStore;
class SiteEvents;
class SiteSettingsStore;
class SiteTable;

// The government-site check list's figures of the sites in inspection mode,
// read from the history off the window's thread: the week's share of checks
// in which the page did not open within 15 s, with the samples per day, read
// again every ten minutes, when a site's settings change and when the history
// file opens; and, from each page its check read (SiteEvents::inspectionRead),
// the days since the home page's newest publication date and what its filing
// numbers say. Each site's note (its lines in the status tip) is told when it
// changes.
class InspectionFigures : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    InspectionFigures(SiteTable* table, SiteSettingsStore* settings, HistoryStore* history,
                      SiteEvents* events, QObject* parent = nullptr, Clock clock = {});

    // Reads the figures again, now or once the read under way ends.
    void refresh();

    std::optional<AvailabilityRule::Summary> availability(SiteId site) const;
    QString note(SiteId site) const { return m_notes.value(site); }

    // "7 天内 15 秒未打开的比例已达 5.2%（单项否决线 5%）", with the samples.
    static QString availabilityText(const AvailabilityRule::Summary& summary,
                                    const InspectionLines& lines);
    // "首页已 15 天未更新（最新发布日期 2026-12-20，单项否决线 14 天）".
    static QString updateText(const QDate& newest, const QDate& today,
                              const InspectionLines& lines);

signals:
    // A site's note changed; empty when it has none (inspection off).
    void noteChanged(SiteId site, const QString& note);

private:
    void take(const QHash<SiteId, AvailabilityRule::Summary>& figures,
              const QHash<SiteId, InspectionLines>& lines);
    void pageRead(const InspectionRead& read);
    QString noteOf(SiteId site, const InspectionSettings& settings) const;
    void tell(SiteId site, const QString& note);

    SiteTable* m_table;
    SiteSettingsStore* m_settings;
    HistoryStore* m_history;
    Clock m_clock;
    QTimer m_timer;
    bool m_reading = false;
    bool m_again = false;
    QHash<SiteId, AvailabilityRule::Summary> m_availability;
    // The latest page read of each site, and what its filing numbers
    // changed from the reading before it in this run.
    QHash<SiteId, InspectionRead> m_pages;
    QHash<SiteId, QStringList> m_filingFindings;
    QHash<SiteId, QString> m_notes;
};
