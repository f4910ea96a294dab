#pragma once

#include "history/HistoryRecords.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <functional>

// CSV files of the history: UTF-8 with a byte order mark, so that a
// spreadsheet opened on a Chinese system reads the names right; CR LF line
// ends and quotes as RFC 4180 has them.
class HistoryCsv
{
public:
    struct SiteNames
    {
        QString name;
        QString url;
    };
    using NamesOf = std::function<SiteNames(SiteId)>;

    // One row per site and local day: the figures of the daily tier, the
    // failures told apart in the last two columns.
    static QByteArray dailyUptime(const QList<AggregatePoint>& days, const NamesOf& namesOf);
    // A table as it stands: a header row, then the rows.
    static QByteArray table(const QStringList& header, const QList<QStringList>& rows);

    static QString field(const QString& value);
};
