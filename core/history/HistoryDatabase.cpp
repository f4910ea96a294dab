/*
 * Stores batches of monitoring events in SQLite and keeps hourly and daily sums in step with the
 * raw checks. A batch opens a transaction, sends each event to its write overload, gathers the
 * figures of new checks in two maps, adds those to the tables and ends in finish, which commits or
 * rolls back. The version 1 import takes the same path, and pruning uses the same ending. prepare
 * must have succeeded before events are written, because the statements are used without a null
 * test, and close drops them again. The connection's last error is shared state that problem and
 * isDamaged read, so they must be asked before another database call replaces it.
 */
#include "HistoryDatabase.h"

#include "history/HistorySchema.h"
#include "history/HistoryTime.h"

#include <QByteArray>
#include <QDateTime>
#include <algorithm>
#include <cerrno>
#include <sqlite3.h>
#include <type_traits>

namespace {
// Packs a check into the one integer stored in its row. The bits gathered here are handed to the
// schema's helper together with the outcome, the HTTP status and the failure, and the figures are
// later counted from the result alone.
qint64 flagsOf(const CheckFinished& check)
{
    qint64 other = 0;
    if (check.keywordFound)
        other |= HistorySchema::KeywordFound;
    // The mask keeps a tamper value that is too large from spilling into the neighbouring bits.
    other |= (static_cast<qint64>(check.tamper) << HistorySchema::TamperShift) &
             HistorySchema::TamperMask;
    if (check.inMaintenance)
        other |= HistorySchema::InMaintenance;
    if (check.snapshot)
        other |= HistorySchema::Snapshot;
    if (check.slow)
        other |= HistorySchema::Slow;
    return HistorySchema::flagsOf(static_cast<int>(check.kind), check.httpStatus,
                                  static_cast<qint64>(check.failure), other);
}

// The text columns take no null: what an event leaves unsaid is kept empty.
QString text(const QString& value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

// A failure of one item's own values: the item is left out, the batch goes on.
bool isItemFailure(int code)
{
    // SQLite's extended codes carry the primary code in their low byte: SQLITE_CONSTRAINT_NOTNULL
    // is 1299, and 1299 & 0xFF is 19, SQLITE_CONSTRAINT.
    const int primary = code & 0xFF;
    return primary == SQLITE_CONSTRAINT || primary == SQLITE_MISMATCH || primary == SQLITE_TOOBIG ||
           primary == SQLITE_RANGE;
}

// Both names are pasted into the SQL, so they must be fixed names from the code and not data. The
// text is cached by table alone, so a table must always be passed with the same key column.
const char* upsertSql(const char* table, const char* key)
{
    // Built once per table; kept alive for the prepared statement's text.
    static thread_local std::map<QByteArray, QByteArray> texts;
    QByteArray& sql = texts[QByteArray(table)];
    if (sql.isEmpty()) {
        // Merges a batch's figures into the row already there. Every right-hand side reads the row
        // as it was before the update, so `answered = 0` in the CASE still tests the old count
        // although answered is raised in the same statement. A minimum of 0 with nothing answered
        // is no measurement: a row without answers that receives 120 takes 120, and a later 80
        // gives min(120, 80) = 80.
        sql = QByteArray("INSERT INTO ") + table + "(site, " + key +
              ", checks, ups, downs, answered, min_ms, sum_ms, max_ms, content_downs, not_open, "
              "slows) "
              "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) ON CONFLICT(site, " +
              key +
              ") DO UPDATE SET checks = checks + excluded.checks, "
              "ups = ups + excluded.ups, downs = downs + excluded.downs, "
              "content_downs = content_downs + excluded.content_downs, "
              "not_open = not_open + excluded.not_open, "
              "slows = slows + excluded.slows, "
              "min_ms = CASE WHEN excluded.answered = 0 THEN min_ms "
              "WHEN answered = 0 THEN excluded.min_ms "
              "ELSE min(min_ms, excluded.min_ms) END, "
              "max_ms = max(max_ms, excluded.max_ms), "
              "sum_ms = sum_ms + excluded.sum_ms, "
              "answered = answered + excluded.answered";
    }
    return sql.constData();
}
} // namespace

// Counts one check into an hour or a day. The raw query in HistoryReader::addPart sums flags by
// the same rules, so a change to what counts here has to be made there as well.
void HistoryDatabase::Figures::add(qint64 flags, qint64 totalMs)
{
    // A baseline snapshot is no check of the site: it only fetched the page
    // the next checks are compared with.
    if (flags & HistorySchema::Snapshot)
        return;
    ++checks;
    if (HistorySchema::notOpen(flags, totalMs))
        ++notOpen;
    // A check in maintenance counts in checks, and may count as slow or not open, but is neither
    // up nor down. So ups + downs can be less than checks.
    if (!(flags & HistorySchema::InMaintenance)) {
        ++((flags & HistorySchema::Up) ? ups : downs);
        if (flags & HistorySchema::ContentDown)
            ++contentDowns;
    }
    if (flags & HistorySchema::Slow)
        ++slows;
    if (flags & HistorySchema::Answered) {
        // The first answered time is taken as it is; compared with the initial 0 it could never
        // become the minimum.
        minMs = answered == 0 ? totalMs : std::min(minMs, totalMs);
        maxMs = std::max(maxMs, totalMs);
        sumMs += totalMs;
        ++answered;
    }
}

// The tests run from the most specific cause to the least, and the first match wins. The write
// error is compared as a full extended code, since its primary code SQLITE_IOERR would take in
// read errors too. If nothing matches, an open connection means a failed write and a closed one a
// failed open.
HistoryProblem HistoryDatabase::problem() const
{
    const int primary = db.lastCode() & 0xFF;
    const int systemError = db.lastSystemError();
    // SQLite tells a refused write of the database or its log as SQLITE_FULL
    // only for ENOSPC; a quota or a file size limit comes as a write error,
    // whose number the system has often forgotten by the time it is asked.
    if (primary == SQLITE_FULL || db.lastCode() == SQLITE_IOERR_WRITE || systemError == ENOSPC ||
        systemError == EFBIG || systemError == EDQUOT)
        return HistoryProblem::DiskFull;
    if (primary == SQLITE_READONLY || primary == SQLITE_PERM || primary == SQLITE_AUTH ||
        primary == SQLITE_CANTOPEN || systemError == EROFS || systemError == EACCES)
        return HistoryProblem::ReadOnly;
    if (isDamaged())
        return HistoryProblem::Damaged;
    return db.isOpen() ? HistoryProblem::CannotWrite : HistoryProblem::CannotOpen;
}

bool HistoryDatabase::isDamaged() const
{
    const int primary = db.lastCode() & 0xFF;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// Stops at the first statement that cannot be prepared and leaves the later ones as they were, so
// after false no write may be tried.
bool HistoryDatabase::prepare()
{
    const auto make = [this](std::unique_ptr<SqliteStatement>& statement, const char* sql) {
        statement = std::make_unique<SqliteStatement>(db, sql);
        return statement->isValid();
    };
    // OR IGNORE lets a check that is already stored pass as a success with no row changed;
    // write(CheckFinished) tells such repeats by db.changes(). The parameter numbers here are the
    // ones the write overloads bind.
    return make(m_insertCheck,
                "INSERT OR IGNORE INTO checks(site, at, flags, http_status, total_ms, "
                "lookup_ms, connect_ms, tls_ms, first_byte_ms, bytes, reason) "
                "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)") &&
           make(m_upsertHourly, upsertSql("hourly", "hour")) &&
           make(m_upsertDaily, upsertSql("daily", "day")) &&
           make(m_openOutage, "INSERT INTO outages(site, start_ms, reason) SELECT ?1, ?2, ?3 "
                              "WHERE NOT EXISTS(SELECT 1 FROM outages "
                              "WHERE site = ?1 AND end_ms IS NULL)") &&
           make(m_closeOutage, "UPDATE outages SET end_ms = max(?2, start_ms) WHERE site = ?1 "
                               "AND end_ms IS NULL") &&
           make(m_insertClosedOutage, "INSERT INTO outages(site, start_ms, end_ms, reason) "
                                      "VALUES(?1, ?2, ?3, ?4)") &&
           make(m_markAlarm,
                "UPDATE outages SET alarm_sent = 1 WHERE site = ?1 AND end_ms IS NULL") &&
           make(m_insertTamper, "INSERT INTO tamper_events(site, at, summary, first_suspicious) "
                                "VALUES(?1, ?2, ?3, ?4)") &&
           make(m_insertAlert, "INSERT INTO alerts(site, at, channel, recipient, delivered, "
                               "detail, kind) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)") &&
           make(m_insertAcknowledgement,
                "INSERT INTO acknowledgements(site, at, user, until_ms) VALUES(?1, ?2, ?3, ?4)");
}

void HistoryDatabase::close()
{
    // The statements go before the connection they were prepared on. Destruction keeps the same
    // order, as db is declared ahead of them.
    for (auto* statement : {&m_insertCheck, &m_upsertHourly, &m_upsertDaily, &m_openOutage,
                            &m_closeOutage, &m_insertClosedOutage, &m_markAlarm, &m_insertTamper,
                            &m_insertAlert, &m_insertAcknowledgement})
        statement->reset();
    db.close();
    // The site list belongs to the file that was open, and the pruning position is an index into
    // it, so they are reset together.
    m_sites.clear();
    m_knownSites.clear();
    m_pruneNext = 0;
}

// Remembers the latest hour, since checks that arrive together tend to share it and the day then
// need not be worked out again. An hour belongs to the day in which it starts, even where local
// midnight falls inside the hour; HistoryReader::partsOf counts on this.
qint64 HistoryDatabase::dayOfHour(qint64 hour)
{
    if (hour != m_lastHour) {
        m_lastHour = hour;
        m_lastHourDay = HistoryTime::dayOf(hour * HistoryTime::kHourMs);
    }
    return m_lastHourDay;
}

void HistoryDatabase::noteSite(SiteId site)
{
    // The set answers quickly whether a site is known, the vector gives pruning a stable order.
    // Sites are only appended, so m_pruneNext keeps its place while new ones arrive.
    if (!m_knownSites.contains(site)) {
        m_knownSites.insert(site);
        m_sites.push_back(site);
    }
}

bool HistoryDatabase::write(const CheckFinished& check)
{
    const qint64 at = check.at.toMSecsSinceEpoch();
    const qint64 flags = flagsOf(check);
    // Rounded once, so the raw row and the figures hold the same whole milliseconds: 12.5 becomes
    // 13 in both.
    const qint64 totalMs = qRound64(check.times.totalMs);
    SqliteStatement& s = *m_insertCheck;
    s.bind(1, check.site).bind(2, at).bind(3, flags).bind(4, qint64(check.httpStatus));
    s.bind(5, totalMs).bind(6, qRound64(check.times.nameLookupMs));
    s.bind(7, qRound64(check.times.connectMs)).bind(8, qRound64(check.times.tlsMs));
    s.bind(9, qRound64(check.times.firstByteMs)).bind(10, check.bytes);
    s.bind(11, check.reason.isEmpty() ? QString() : check.reason);
    if (!s.run())
        return false;
    if (db.changes() == 0)
        return true; // already kept: counted once
    noteSite(check.site);
    const qint64 hour = HistoryTime::hourOf(at);
    // Reached only when a row was really inserted, so a repeated or refused check cannot raise the
    // sums. A snapshot still creates its entry here, which add leaves at zero.
    m_hours[{check.site, hour}].add(flags, totalMs);
    m_days[{check.site, dayOfHour(hour)}].add(flags, totalMs);
    return true;
}

// Down opens an outage, Up closes it, and other states write nothing and count as success.
bool HistoryDatabase::write(const SiteStateChange& change)
{
    const qint64 at = change.at.toMSecsSinceEpoch();
    if (change.to == SiteHealth::Down) {
        // The alarm's check only tells the outage: it began at the first failure.
        const qint64 start = change.downSince.isValid() ? change.downSince.toMSecsSinceEpoch() : at;
        // The statement inserts only when the site has no open outage, so a second Down leaves the
        // first start and reason in place and still succeeds.
        return m_openOutage->bind(1, change.site).bind(2, start).bind(3, text(change.reason)).run();
    }
    if (change.to != SiteHealth::Up)
        return true;
    // The end is stored as the later of this time and the start, so an outage never ends before it
    // began, even if the clock was set back.
    if (!m_closeOutage->bind(1, change.site).bind(2, at).run())
        return false;
    // Down before the history was open: the recovery still tells the outage.
    if (db.changes() == 0 && change.from == SiteHealth::Down && change.downSince.isValid()) {
        return m_insertClosedOutage->bind(1, change.site)
            .bind(2, change.downSince.toMSecsSinceEpoch())
            .bind(3, at)
            .bind(4, text(change.reason))
            .run();
    }
    return true;
}

// Marks the site's open outage. With none open the update touches no row, so the change that opens
// the outage has to be written before its alarm.
bool HistoryDatabase::write(const AlarmRaised& alarm)
{
    if (alarm.inMaintenance)
        return true;
    return m_markAlarm->bind(1, alarm.site).run();
}

bool HistoryDatabase::write(const TamperChangeFound& change)
{
    // A change judged by its bytes alone comes without a summary: kept
    // empty, and worded where it is shown.
    return m_insertTamper->bind(1, change.site)
        .bind(2, change.at.toMSecsSinceEpoch())
        .bind(3, text(change.summary))
        .bind(4, text(change.firstSuspicious))
        .run();
}

bool HistoryDatabase::write(const AlertRecord& alert)
{
    return m_insertAlert->bind(1, alert.site)
        .bind(2, alert.at.toMSecsSinceEpoch())
        .bind(3, text(alert.channel))
        .bind(4, text(alert.recipient))
        .bind(5, qint64(alert.delivered ? 1 : 0))
        .bind(6, text(alert.detail))
        .bind(7, text(alert.kind))
        .run();
}

bool HistoryDatabase::write(const AcknowledgementRecord& acknowledgement)
{
    m_insertAcknowledgement->bind(1, acknowledgement.site)
        .bind(2, acknowledgement.at.toMSecsSinceEpoch())
        .bind(3, text(acknowledgement.user));
    // The statement is used again for each acknowledgement, and SQLite keeps a parameter's old
    // value across runs. A missing end is therefore bound as null explicitly.
    if (acknowledgement.until.isValid())
        m_insertAcknowledgement->bind(4, acknowledgement.until.toMSecsSinceEpoch());
    else
        m_insertAcknowledgement->bindNull(4);
    return m_insertAcknowledgement->run();
}

// Adds the gathered figures to one table; key.second is the hour or day number, and the binding
// order must match the columns in upsertSql. The maps hold only what this transaction adds: 3 new
// checks on a row with 10 make it 13. On failure the map stays filled until finish clears it.
bool HistoryDatabase::writeFigures(SqliteStatement& statement, FigureMap& figures)
{
    for (const auto& [key, f] : figures) {
        statement.bind(1, key.first).bind(2, key.second).bind(3, f.checks).bind(4, f.ups);
        statement.bind(5, f.downs).bind(6, f.answered).bind(7, f.minMs).bind(8, f.sumMs);
        statement.bind(9, f.maxMs).bind(10, f.contentDowns).bind(11, f.notOpen);
        statement.bind(12, f.slows);
        if (!statement.run())
            return false;
    }
    figures.clear();
    return true;
}

HistoryDatabase::Written HistoryDatabase::writeAll(const std::vector<Item>& items)
{
    // IMMEDIATE takes the write lock at once, so a locked database fails here, before any event is
    // handled or figure gathered. No transaction is open then, so finish is not needed.
    if (!db.exec("BEGIN IMMEDIATE"))
        return Written::Failed;
    bool ok = true;
    bool skipped = false;
    for (const Item& item : items) {
        ok = std::visit(
            [this](const auto& event) {
                // An alert of no one site (the program's own network) and a
                // mute of all sites are kept too, under site 0; other events
                // need their site.
                using Event = std::decay_t<decltype(event)>;
                if constexpr (std::is_same_v<Event, AlertRecord> ||
                              std::is_same_v<Event, AcknowledgementRecord>)
                    return write(event);
                else
                    return event.site == kNoSite || write(event);
            },
            item);
        // One event the file will not take (a value out of its bounds) is
        // left out; its statement alone is undone, the transaction goes on.
        if (!ok && isItemFailure(db.lastCode())) {
            // Only the latest refusal is kept, however many items were left out. A refused check
            // returned before its figures were added, so the sums match the stored rows.
            m_lastSkipped = db.lastError();
            skipped = true;
            ok = true;
        }
        if (!ok)
            break;
    }
    // Written after all events, so an hour or day with many checks in the batch costs one upsert.
    ok = ok && writeFigures(*m_upsertHourly, m_hours) && writeFigures(*m_upsertDaily, m_days);
    if (!finish(ok))
        return Written::Failed;
    return skipped ? Written::Skipping : Written::All;
}

// Ends a transaction begun by the caller, which must come here on failure too or the transaction
// would stay open. The figure maps are emptied either way: after success they are in the tables,
// and after failure they describe rows that were rolled back and would be counted in the next
// batch.
bool HistoryDatabase::finish(bool ok)
{
    m_hours.clear();
    m_days.clear();
    if (ok && db.exec("COMMIT"))
        return true;
    // ROLLBACK replaces the connection's last error, so the real cause is saved first and put back
    // for problem and isDamaged. It may come from an earlier statement or from COMMIT itself.
    const int code = db.lastCode();
    const QString error = db.lastError();
    const int systemError = db.lastSystemError();
    db.exec("ROLLBACK");
    db.setFailure(code, error, systemError);
    return false;
}

bool HistoryDatabase::hasVersion1Checks()
{
    return HistorySchema::hasVersion1Checks(db);
}

// Version 1's checks through the same path as today's.
bool HistoryDatabase::importVersion1()
{
    if (!db.exec("BEGIN IMMEDIATE"))
        return false;
    SqliteStatement old(db, "SELECT site, at, ok, total_ms FROM checks_v1");
    bool ok = old.isValid();
    // Starts as Failed so that a query that could not be prepared is not taken for an empty table.
    SqliteStatement::Step step = SqliteStatement::Failed;
    while (ok && (step = old.step()) == SqliteStatement::Row) {
        CheckFinished check;
        check.site = old.integer(0);
        check.at = QDateTime::fromMSecsSinceEpoch(old.integer(1));
        const bool up = old.integer(2) != 0;
        check.kind = up ? CheckOutcome::Kind::Success : CheckOutcome::Kind::Error;
        // The old rows tell only whether a check succeeded, so a success is given a found keyword
        // and a failure the general Error kind.
        check.keywordFound = up;
        check.times.totalMs = old.real(3);
        ok = check.site == kNoSite || write(check);
    }
    // Tells the end of the rows from a read error; without it the table could be dropped half
    // copied.
    ok = ok && step == SqliteStatement::Done;
    // SQLite refuses to drop a table that a statement is still reading, so the query is reset
    // first.
    old.reset();
    ok = ok && writeFigures(*m_upsertHourly, m_hours) && writeFigures(*m_upsertDaily, m_days) &&
         db.exec("DROP TABLE checks_v1");
    return finish(ok);
}

// Fills the pruning list after opening, as noteSite otherwise learns of a site only from a new
// check. False means the reading broke off, though sites seen until then stay noted.
bool HistoryDatabase::loadSites()
{
    SqliteStatement statement(db, "SELECT DISTINCT site FROM hourly");
    SqliteStatement::Step step;
    while ((step = statement.step()) == SqliteStatement::Row)
        noteSite(statement.integer(0));
    return step == SqliteStatement::Done;
}

// Each step is one short transaction, so readers and the next batch never wait long.
bool HistoryDatabase::prune(qint64 nowMs, std::size_t siteCount)
{
    if (!db.exec("BEGIN IMMEDIATE"))
        return false;
    SqliteStatement raw(db, "DELETE FROM checks WHERE site = ?1 AND at < ?2");
    SqliteStatement hourly(db, "DELETE FROM hourly WHERE site = ?1 AND hour < ?2");
    SqliteStatement daily(db, "DELETE FROM daily WHERE site = ?1 AND day < ?2");
    // Each cut is in its table's own unit: milliseconds, hour numbers and day numbers. The
    // comparison is strict, so the hour or day that contains the cut is kept.
    const qint64 rawCut = nowMs - HistoryTime::kRawKeepMs;
    const qint64 hourCut = HistoryTime::hourOf(nowMs - HistoryTime::kHourlyKeepMs);
    const qint64 dayCut = HistoryTime::dayOf(nowMs - HistoryTime::kDailyKeepMs);
    bool ok = true;
    // Visits the sites in turn across calls. With 5 sites and a siteCount of 2, three calls take
    // positions 0 and 1, then 2 and 3, then 4 and 0. The smaller of the two counts keeps a site
    // from being visited twice in one call, and keeps an empty list from being indexed.
    for (std::size_t i = 0; ok && i < std::min(siteCount, m_sites.size()); ++i) {
        if (m_pruneNext >= m_sites.size())
            m_pruneNext = 0;
        const SiteId site = m_sites[m_pruneNext++];
        ok = raw.bind(1, site).bind(2, rawCut).run() &&
             hourly.bind(1, site).bind(2, hourCut).run() &&
             daily.bind(1, site).bind(2, dayCut).run();
    }
    const qint64 eventCut = nowMs - HistoryTime::kEventsKeepMs;
    // An open outage has a null end_ms, which is never less than the cut, so it is kept however
    // old it is. The limit sits in a subquery because SQLite takes LIMIT on DELETE only when built
    // for it. With 1200 expired rows, three calls remove 500, 500 and 200.
    SqliteStatement outages(db, "DELETE FROM outages WHERE id IN (SELECT id FROM outages "
                                "WHERE end_ms < ?1 LIMIT 500)");
    SqliteStatement tamper(db, "DELETE FROM tamper_events WHERE id IN (SELECT id FROM "
                               "tamper_events WHERE at < ?1 LIMIT 500)");
    SqliteStatement alerts(db, "DELETE FROM alerts WHERE id IN (SELECT id FROM alerts "
                               "WHERE at < ?1 LIMIT 500)");
    SqliteStatement acknowledgements(db, "DELETE FROM acknowledgements WHERE id IN (SELECT id "
                                         "FROM acknowledgements WHERE at < ?1 LIMIT 500)");
    ok = ok && outages.bind(1, eventCut).run() && tamper.bind(1, eventCut).run() &&
         alerts.bind(1, eventCut).run() && acknowledgements.bind(1, eventCut).run();
    return finish(ok);
}
