#pragma once

#include "inspection/AvailabilityRule.h"
#include "sites/SiteId.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

class HistoryStore;
class SiteSettingsStore;
class SiteTable;

// The government-site check list's figures of the sites in inspection mode,
// read from the history off the window's thread: the week's share of checks
// in which the page did not open within 15 s, with the samples per day. They
// are read again every ten minutes, when a site's settings change and when
// the history file opens; each site's note (its line in the status tip and
// the history window) is told when it changes.
class InspectionFigures : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    InspectionFigures(SiteTable* table, SiteSettingsStore* settings, HistoryStore* history,
                      QObject* parent = nullptr, Clock clock = {});

    // Reads the figures again, now or once the read under way ends.
    void refresh();

    std::optional<AvailabilityRule::Summary> availability(SiteId site) const;
    QString note(SiteId site) const { return m_notes.value(site); }

    // "7 天内 15 秒未打开的比例已达 5.2%（单项否决线 5%）", with the samples.
    static QString availabilityText(const AvailabilityRule::Summary& summary,
                                    const InspectionLines& lines);

signals:
    // A site's note changed; empty when it has none (inspection off).
    void noteChanged(SiteId site, const QString& note);

private:
    void take(const QHash<SiteId, AvailabilityRule::Summary>& figures,
              const QHash<SiteId, InspectionLines>& lines);

    SiteTable* m_table;
    SiteSettingsStore* m_settings;
    HistoryStore* m_history;
    Clock m_clock;
    QTimer m_timer;
    bool m_reading = false;
    bool m_again = false;
    QHash<SiteId, AvailabilityRule::Summary> m_availability;
    QHash<SiteId, QString> m_notes;
};
