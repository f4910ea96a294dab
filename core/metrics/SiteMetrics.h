#pragma once

#include "events/CheckEvents.h"
#include "metrics/MetricsPage.h"
#include "sites/SiteId.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPair>

#include <memory>

class SiteEvents;
class SiteTable;

// The sites' figures for Prometheus: it follows the check events and the
// table's names and addresses. A site's event writes that site's lines again
// and nothing else; the page is joined from them by whoever reads it (the
// server's thread), so that a check costs the same with ten sites or twenty
// thousand, and a scrape costs this thread nothing.
class SiteMetrics : public QObject
{
    Q_OBJECT
public:
    SiteMetrics(SiteTable* table, SiteEvents* events, QObject* parent = nullptr);

    // What the server serves from; it outlives this object when it must.
    std::shared_ptr<MetricsPage> source() const { return m_page; }
    // The whole page as it is now.
    QByteArray page() const { return m_page->text(); }

private:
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
        QDateTime domainExpiry; // invalid until the registry said
        QByteArray labels;      // empty until first written
    };

    void checkFinished(const CheckFinished& event);
    void stateChanged(const SiteStateChange& event);
    void tamperChangeFound(const TamperChangeFound& event);
    void domainExpiryKnown(const DomainExpiry& event);
    // The site's entry, or null when it is not (or no longer) in the table.
    Site* siteOf(SiteId id);
    void write(SiteId id, Site& site);
    void rename(SiteId id, const QString& name, const QString& url);
    void dropMissing();

    SiteTable* m_table;
    QHash<SiteId, Site> m_sites;
    std::shared_ptr<MetricsPage> m_page = std::make_shared<MetricsPage>();
};
