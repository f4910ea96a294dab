#pragma once

#include "events/CheckEvents.h"
#include "sites/SiteId.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>

class QTimer;
class SiteEvents;
class SiteTable;

// The sites' figures for Prometheus: it follows the check events and the
// table's names and addresses, and builds the text exposition on this thread
// whenever they change (a burst of events makes one page). Each site's lines
// are kept apart and written again only when that site changes, so that a
// change costs little more than joining the pages' pieces.
class SiteMetrics : public QObject
{
    Q_OBJECT
public:
    SiteMetrics(SiteTable* table, SiteEvents* events, QObject* parent = nullptr);

    // The latest page built.
    QByteArray page() const { return m_page; }
    // Builds the page now when something changed since the latest one.
    void flush();

    // How long a change waits for others before the page is built again.
    void setDelayMs(int ms);

signals:
    // A new page is ready.
    void pageBuilt(const QByteArray& page);

private:
    enum Family
    {
        Up,
        Duration,
        HttpStatus,
        Checks,
        Tamper,
        LastCheck,
        FamilyCount
    };

    struct Site
    {
        SiteHealth health = SiteHealth::Unknown;
        bool checked = false;
        bool lastSucceeded = false;
        PhaseTimes times;
        long httpStatus = 0;
        QDateTime last;
        TamperVerdict tamper = TamperVerdict::NotChecked;
        // (result, reason) -> count
        QMap<QPair<QByteArray, QByteArray>, qint64> counts;
        QByteArray lines[FamilyCount];
        bool dirty = true;
    };

    void checkFinished(const CheckFinished& event);
    void stateChanged(const SiteStateChange& event);
    void tamperChangeFound(const TamperChangeFound& event);
    void siteChanged(SiteId id);
    void tableChanged();
    void schedule();
    void writeLines(SiteId id, Site& site) const;

    SiteTable* m_table;
    QMap<SiteId, Site> m_sites;
    QTimer* m_timer;
    QByteArray m_page;
    bool m_changed = true;
};
