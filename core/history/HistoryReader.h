#pragma once

#include "history/HistoryRecords.h"

#include <QHash>
#include <QList>
#include <memory>

class SqliteConnection;

// Questions to history.sqlite on a connection of its own, read-only, beside
// the writer (WAL lets both work at once). Every call waits on the disk:
// ask from a worker thread, never from the UI thread. Periods are [from, to)
// in milliseconds since the epoch.
class HistoryReader
{
public:
    explicit HistoryReader(const QString& path);
    ~HistoryReader();
    HistoryReader(const HistoryReader&) = delete;
    HistoryReader& operator=(const HistoryReader&) = delete;

    bool isOpen() const;
    QString lastError() const;

    // The checks of a period, from the finest tier that still holds each
    // part: raw checks within 48 hours of `to` (at both ends of the period,
    // where it cuts an hour), hourly figures within 31 days, daily figures
    // beyond. Periods reaching past 48 hours start on the hour, past 31 days
    // on the local day.
    UptimeFigure uptime(SiteId site, qint64 fromMs, qint64 toMs);
    // The same for every site at once.
    QHash<SiteId, UptimeFigure> uptimeOfAll(qint64 fromMs, qint64 toMs);

    // Raw checks for the response-time chart (kept 48 hours).
    QList<ResponsePoint> checks(SiteId site, qint64 fromMs, qint64 toMs);
    // Hourly figures (kept 32 days), hours starting in the period.
    QList<AggregatePoint> hours(SiteId site, qint64 fromMs, qint64 toMs);
    // Daily figures (kept 400 days), local days starting in the period;
    // kNoSite for every site, ordered by day then site.
    QList<AggregatePoint> days(SiteId site, qint64 fromMs, qint64 toMs);

    // Outages that overlap the period (those still open too), newest first;
    // kNoSite for every site.
    QList<OutageRecord> outages(SiteId site, qint64 fromMs, qint64 toMs);
    QList<TamperRecord> tamperEvents(SiteId site, qint64 fromMs, qint64 toMs);
    // The alert attempts for a site, newest first; kNoSite for those of no
    // one site (the program's own network).
    QList<AlertRecord> alerts(SiteId site, qint64 fromMs, qint64 toMs);

private:
    struct Part
    {
        enum Tier
        {
            Raw,
            Hourly,
            Daily
        } tier;
        qint64 from; // ms for Raw, hour for Hourly, day for Daily
        qint64 to;
    };
    static QList<Part> partsOf(qint64 fromMs, qint64 toMs);
    void addPart(const Part& part, SiteId site, QHash<SiteId, UptimeFigure>& figures);

    std::unique_ptr<SqliteConnection> m_db;
};
