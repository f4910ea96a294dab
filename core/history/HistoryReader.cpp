/*
 * Answers questions about the stored history from raw checks and from hourly and daily sums.
 * Uptime over a period is split by partsOf into pieces, each read from one table, and addPart adds
 * them into one figure per site; the other queries each read a single table. Periods are
 * half-open, from fromMs up to but not including toMs, except that an outage counts if it touches
 * the period. If the file is not open, the queries return empty results, so a caller needs isOpen
 * and lastError to tell that from a quiet period.
 */
#include "HistoryReader.h"

#include "history/HistorySchema.h"
#include "history/HistoryTime.h"
#include "history/SqliteConnection.h"
#include "history/SqliteStatement.h"

using namespace HistoryTime;

HistoryReader::HistoryReader(const QString& path) : m_db(std::make_unique<SqliteConnection>())
{
    if (!m_db->open(path, true))
        return;
    // A file of another version is read as having nothing.
    if (m_db->pragmaValue("PRAGMA user_version") != HistorySchema::kVersion)
        m_db->close();
}

// Destroying the unique_ptr needs the complete SqliteConnection type, which is included here.
HistoryReader::~HistoryReader() = default;

bool HistoryReader::isOpen() const
{
    return m_db->isOpen();
}

QString HistoryReader::lastError() const
{
    return m_db->lastError();
}

// Bounds are half-open and in the tier's own unit: milliseconds for Raw, hour numbers for Hourly,
// day numbers for Daily. The pieces must not overlap, since addPart sums them. Some may be empty,
// which addPart skips.
QList<HistoryReader::Part> HistoryReader::partsOf(qint64 fromMs, qint64 toMs)
{
    QList<Part> parts;
    if (toMs <= fromMs)
        return parts;
    // The hour under way comes from the raw checks, so that nothing after
    // `to` is counted.
    const qint64 lastHourMs = hourOf(toMs) * kHourMs;
    if (fromMs >= toMs - kRawReadMs) {
        // Rounds up to a full hour. From 10:20 to 13:40 this gives raw checks until 11:00, the
        // hours 11 and 12, and raw checks from 13:00.
        const qint64 firstFullHourMs = hourOf(fromMs + kHourMs - 1) * kHourMs;
        // No full hour lies between the ends, so one raw piece covers the period. Without this,
        // 10:20 to 10:50 would become 10:20 to 11:00 and 10:00 to 10:50, which overlap.
        if (firstFullHourMs >= lastHourMs) {
            parts.append({Part::Raw, fromMs, toMs});
            return parts;
        }
        parts.append({Part::Raw, fromMs, firstFullHourMs});
        parts.append({Part::Hourly, firstFullHourMs / kHourMs, lastHourMs / kHourMs});
        parts.append({Part::Raw, lastHourMs, toMs});
        return parts;
    }
    if (fromMs >= toMs - kHourlyReadMs) {
        // The whole local days inside come from the daily figures, a
        // twenty-fourth of the rows; the hours at either end from the hourly
        // ones. Only where the days begin on the hour: elsewhere an hour
        // would be counted in a day and again on its own.
        const qint64 firstHourMs = hourOf(fromMs) * kHourMs;
        qint64 firstDay = dayOf(firstHourMs);
        // A day that began before the first hour is only partly inside, so daily figures start
        // with the next one and the hours before it are read singly.
        if (dayStartMs(firstDay) < firstHourMs)
            ++firstDay;
        const qint64 endDay = dayOf(lastHourMs);
        const qint64 daysFromMs = dayStartMs(firstDay);
        const qint64 daysToMs = dayStartMs(endDay);
        // At UTC+5:30 local midnight is 18:30 UTC, which leaves a remainder of 30 minutes, so such
        // a zone reads hours throughout. So does a period without a whole day inside.
        if (endDay > firstDay && daysFromMs % kHourMs == 0 && daysToMs % kHourMs == 0) {
            parts.append({Part::Hourly, firstHourMs / kHourMs, daysFromMs / kHourMs});
            parts.append({Part::Daily, firstDay, endDay});
            parts.append({Part::Hourly, daysToMs / kHourMs, lastHourMs / kHourMs});
        } else {
            parts.append({Part::Hourly, firstHourMs / kHourMs, lastHourMs / kHourMs});
        }
        parts.append({Part::Raw, lastHourMs, toMs});
        return parts;
    }
    // Whole local days before the hourly tier; hours from the first hour
    // that starts in the boundary's day onwards.
    const qint64 boundaryDay = dayOf(toMs - kHourlyReadMs);
    const qint64 boundaryMs = dayStartMs(boundaryDay);
    // The first day is counted whole even when fromMs lies inside it, as a daily figure cannot be
    // divided.
    parts.append({Part::Daily, dayOf(fromMs), boundaryDay});
    // Rounding up matches the writer, which gives an hour to the day it starts in. With a boundary
    // at 18:30 the hour from 18:00 is already in the day before, so the hourly piece starts at
    // 19:00.
    parts.append({Part::Hourly, hourOf(boundaryMs + kHourMs - 1), lastHourMs / kHourMs});
    parts.append({Part::Raw, lastHourMs, toMs});
    return parts;
}

// Adds one piece to the figures already gathered. kNoSite stands for all sites and gives a row for
// each; otherwise the query is limited to the one site.
void HistoryReader::addPart(const Part& part, SiteId site, QHash<SiteId, UptimeFigure>& figures)
{
    if (part.to <= part.from)
        return;
    const bool all = site == kNoSite;
    const char* sql = nullptr;
    switch (part.tier) {
    // Each masked comparison tests several bits at once. 3584 is 2048 + 1024 + 512, so (flags &
    // 3584) = 2048 holds only with 2048 set and the other two clear. The sums must agree with
    // Figures::add in the writer, or a period would change its figures with the table it is read
    // from.
    case Part::Raw:
        // Baseline snapshots are no checks; maintenance is neither up nor down.
        sql = all ? "SELECT site, sum((flags & 1024) = 0), "
                    "sum((flags & 3584) = 2048), sum((flags & 3584) = 0), "
                    "sum((flags & 9728) = 8192), sum((flags & 17408) = 16384) FROM checks "
                    "WHERE at >= ?2 AND at < ?3 GROUP BY site"
                  : "SELECT site, sum((flags & 1024) = 0), "
                    "sum((flags & 3584) = 2048), sum((flags & 3584) = 0), "
                    "sum((flags & 9728) = 8192), sum((flags & 17408) = 16384) FROM checks "
                    "WHERE site = ?1 AND at >= ?2 AND at < ?3";
        break;
    case Part::Hourly:
        sql =
            all ? "SELECT site, sum(checks), sum(ups), sum(downs), sum(content_downs), sum(slows) "
                  "FROM hourly WHERE hour >= ?2 AND hour < ?3 GROUP BY site"
                : "SELECT site, sum(checks), sum(ups), sum(downs), sum(content_downs), sum(slows) "
                  "FROM hourly "
                  "WHERE site = ?1 AND hour >= ?2 AND hour < ?3";
        break;
    case Part::Daily:
        sql =
            all ? "SELECT site, sum(checks), sum(ups), sum(downs), sum(content_downs), sum(slows) "
                  "FROM daily WHERE day >= ?2 AND day < ?3 GROUP BY site"
                : "SELECT site, sum(checks), sum(ups), sum(downs), sum(content_downs), sum(slows) "
                  "FROM daily "
                  "WHERE site = ?1 AND day >= ?2 AND day < ?3";
        break;
    }
    SqliteStatement statement(*m_db, sql);
    // The all-sites text has no ?1. The range is ?2 and ?3 in both forms, so its binding below is
    // shared.
    if (!all)
        statement.bind(1, site);
    statement.bind(2, part.from).bind(3, part.to);
    // Without GROUP BY, SQL returns one row even when nothing matched, with null in these columns;
    // it must not create an entry for a site.
    while (statement.step() == SqliteStatement::Row) {
        if (statement.isNull(0))
            continue; // an aggregate over no rows
        UptimeFigure& figure = figures[statement.integer(0)];
        figure.checks += statement.integer(1);
        figure.ups += statement.integer(2);
        figure.downs += statement.integer(3);
        figure.contentDowns += statement.integer(4);
        figure.slows += statement.integer(5);
    }
}

UptimeFigure HistoryReader::uptime(SiteId site, qint64 fromMs, qint64 toMs)
{
    // kNoSite is turned away because addPart would read it as all sites.
    if (!isOpen() || site == kNoSite)
        return {};
    QHash<SiteId, UptimeFigure> figures;
    for (const Part& part : partsOf(fromMs, toMs))
        addPart(part, site, figures);
    // A site without rows in the period gets a default figure.
    return figures.value(site);
}

// Sites without rows in the period are missing from the result, not listed with zeros.
QHash<SiteId, UptimeFigure> HistoryReader::uptimeOfAll(qint64 fromMs, qint64 toMs)
{
    QHash<SiteId, UptimeFigure> figures;
    if (!isOpen())
        return figures;
    for (const Part& part : partsOf(fromMs, toMs))
        addPart(part, kNoSite, figures);
    return figures;
}

// Returns every stored check of the site, oldest first. Snapshots and checks in maintenance are
// included, so the number of points can exceed the checks that uptime reports.
QList<ResponsePoint> HistoryReader::checks(SiteId site, qint64 fromMs, qint64 toMs)
{
    QList<ResponsePoint> points;
    if (!isOpen())
        return points;
    SqliteStatement statement(*m_db, "SELECT at, total_ms, flags FROM checks "
                                     "WHERE site = ?1 AND at >= ?2 AND at < ?3 ORDER BY at");
    statement.bind(1, site).bind(2, fromMs).bind(3, toMs);
    while (statement.step() == SqliteStatement::Row) {
        const qint64 flags = statement.integer(2);
        points.append({statement.integer(0), statement.real(1), (flags & HistorySchema::Up) != 0,
                       (flags & HistorySchema::Answered) != 0, (flags & HistorySchema::Slow) != 0});
    }
    return points;
}

namespace {
// Depends on the column order that hours and days both select. Column 1 is an hour or a day
// number, which the caller turns into startMs.
AggregatePoint aggregateOf(const SqliteStatement& statement, qint64 startMs)
{
    AggregatePoint point;
    point.site = statement.integer(0);
    point.startMs = startMs;
    point.figure.checks = statement.integer(2);
    point.figure.ups = statement.integer(3);
    point.figure.downs = statement.integer(4);
    point.figure.contentDowns = statement.integer(9);
    point.notOpen = statement.integer(10);
    point.figure.slows = statement.integer(11);
    const qint64 answered = statement.integer(5);
    point.minMs = statement.real(6);
    // The sum covers answered checks only, so it is divided by their number: 600 ms over 3 answers
    // is 200 ms, even if 5 checks were made. With no answers the average is 0.
    point.avgMs = answered > 0 ? statement.real(7) / answered : 0;
    point.maxMs = statement.real(8);
    return point;
}
} // namespace

QList<AggregatePoint> HistoryReader::hours(SiteId site, qint64 fromMs, qint64 toMs)
{
    QList<AggregatePoint> points;
    if (!isOpen())
        return points;
    SqliteStatement statement(*m_db,
                              "SELECT site, hour, checks, ups, downs, answered, min_ms, sum_ms, "
                              "max_ms, content_downs, not_open, slows FROM hourly WHERE site = ?1 "
                              "AND hour >= ?2 AND hour < ?3 "
                              "ORDER BY hour");
    // Selects the hours that start inside the period. From 10:20 the first is 11; up to 13:00 the
    // last is 12, and up to 13:01 the hour 13 is included too.
    statement.bind(1, site).bind(2, hourOf(fromMs + kHourMs - 1)).bind(3, hourOf(toMs - 1) + 1);
    while (statement.step() == SqliteStatement::Row)
        points.append(aggregateOf(statement, statement.integer(1) * kHourMs));
    return points;
}

QList<AggregatePoint> HistoryReader::days(SiteId site, qint64 fromMs, qint64 toMs)
{
    QList<AggregatePoint> points;
    if (!isOpen())
        return points;
    const bool all = site == kNoSite;
    SqliteStatement statement(*m_db,
                              all ? "SELECT site, day, checks, ups, downs, answered, min_ms, "
                                    "sum_ms, max_ms, content_downs, not_open, slows FROM daily "
                                    "WHERE day >= ?2 AND day < ?3 "
                                    "ORDER BY day, site"
                                  : "SELECT site, day, checks, ups, downs, answered, min_ms, "
                                    "sum_ms, max_ms, content_downs, not_open, slows FROM daily "
                                    "WHERE site = ?1 AND day >= ?2 "
                                    "AND day < ?3 ORDER BY day");
    if (!all)
        statement.bind(1, site);
    // Days that start in the period.
    const qint64 firstDay = dayStartMs(dayOf(fromMs)) >= fromMs ? dayOf(fromMs) : dayOf(fromMs) + 1;
    const qint64 endDay = dayOf(toMs - 1) + 1;
    statement.bind(2, firstDay).bind(3, endDay);
    while (statement.step() == SqliteStatement::Row)
        points.append(aggregateOf(statement, dayStartMs(statement.integer(1))));
    return points;
}

QList<OutageRecord> HistoryReader::outages(SiteId site, qint64 fromMs, qint64 toMs)
{
    QList<OutageRecord> records;
    if (!isOpen())
        return records;
    const bool all = site == kNoSite;
    // Takes outages that overlap the period, not just those that start in it: one from 09:00 to
    // 11:00 is found for 10:00 to 12:00. An outage still open matches whenever it began before
    // toMs.
    SqliteStatement statement(
        *m_db, all ? "SELECT site, start_ms, end_ms, reason, alarm_sent FROM outages "
                     "WHERE start_ms < ?3 AND (end_ms IS NULL OR end_ms >= ?2) "
                     "ORDER BY start_ms DESC"
                   : "SELECT site, start_ms, end_ms, reason, alarm_sent FROM outages "
                     "WHERE site = ?1 AND start_ms < ?3 AND (end_ms IS NULL OR end_ms >= ?2) "
                     "ORDER BY start_ms DESC");
    if (!all)
        statement.bind(1, site);
    statement.bind(2, fromMs).bind(3, toMs);
    while (statement.step() == SqliteStatement::Row) {
        // An end of 0 tells the caller that the outage is still open.
        records.append({statement.integer(0), statement.integer(1),
                        statement.isNull(2) ? 0 : statement.integer(2), statement.text(3),
                        statement.integer(4) != 0});
    }
    return records;
}

// Newest first. Unlike outages and days, this query does not widen kNoSite to all sites; it
// compares the value like any other.
QList<TamperRecord> HistoryReader::tamperEvents(SiteId site, qint64 fromMs, qint64 toMs)
{
    QList<TamperRecord> records;
    if (!isOpen())
        return records;
    SqliteStatement statement(*m_db, "SELECT site, at, summary, first_suspicious FROM "
                                     "tamper_events WHERE site = ?1 AND at >= ?2 AND at < ?3 "
                                     "ORDER BY at DESC");
    statement.bind(1, site).bind(2, fromMs).bind(3, toMs);
    while (statement.step() == SqliteStatement::Row) {
        records.append(
            {statement.integer(0), statement.integer(1), statement.text(2), statement.text(3)});
    }
    return records;
}

// Newest first. kNoSite finds the alerts stored under no one site, such as those about the
// program's own network, and not the alerts of all sites.
QList<AlertRecord> HistoryReader::alerts(SiteId site, qint64 fromMs, qint64 toMs)
{
    QList<AlertRecord> records;
    if (!isOpen())
        return records;
    SqliteStatement statement(*m_db, "SELECT site, at, channel, recipient, delivered, detail, "
                                     "kind FROM alerts WHERE site = ?1 AND at >= ?2 AND at < ?3 "
                                     "ORDER BY at DESC");
    statement.bind(1, site).bind(2, fromMs).bind(3, toMs);
    while (statement.step() == SqliteStatement::Row) {
        AlertRecord record;
        record.site = statement.integer(0);
        record.at = QDateTime::fromMSecsSinceEpoch(statement.integer(1));
        record.channel = statement.text(2);
        record.recipient = statement.text(3);
        record.delivered = statement.integer(4) != 0;
        record.detail = statement.text(5);
        record.kind = statement.text(6);
        records.append(record);
    }
    return records;
}
