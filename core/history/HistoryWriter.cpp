#include "HistoryWriter.h"

#include "history/HistorySchema.h"
#include "history/HistoryTime.h"
#include "history/SqliteConnection.h"
#include "history/SqliteStatement.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <map>
#include <sqlite3.h>

namespace {
struct Figures
{
    qint64 checks = 0;
    qint64 ups = 0;
    qint64 downs = 0;
    qint64 answered = 0;
    qint64 minMs = 0;
    qint64 sumMs = 0;
    qint64 maxMs = 0;

    void add(bool up, bool counted, bool gotAnswer, qint64 totalMs)
    {
        ++checks;
        if (counted)
            ++(up ? ups : downs);
        if (gotAnswer) {
            minMs = this->answered == 0 ? totalMs : std::min(minMs, totalMs);
            maxMs = std::max(maxMs, totalMs);
            sumMs += totalMs;
            ++this->answered;
        }
    }
};

// A site that answered is up unless it failed for a reason of its own: a
// page changed against its baseline still serves its keyword, and counts as
// up here (the tamper history tells of the change).
bool isUp(const CheckFinished& check)
{
    if (check.kind == CheckOutcome::Kind::Success)
        return true;
    return check.kind == CheckOutcome::Kind::Fault && check.keywordFound && check.httpStatus > 0 &&
           check.httpStatus < 400;
}

qint64 flagsOf(const CheckFinished& check)
{
    qint64 flags = static_cast<qint64>(check.kind) & HistorySchema::KindMask;
    flags |= (static_cast<qint64>(check.failure) << HistorySchema::FailureShift) &
             HistorySchema::FailureMask;
    if (check.keywordFound)
        flags |= HistorySchema::KeywordFound;
    flags |= (static_cast<qint64>(check.tamper) << HistorySchema::TamperShift) &
             HistorySchema::TamperMask;
    if (check.inMaintenance)
        flags |= HistorySchema::InMaintenance;
    if (check.snapshot)
        flags |= HistorySchema::Snapshot;
    if (isUp(check))
        flags |= HistorySchema::Up;
    if (check.kind != CheckOutcome::Kind::Error)
        flags |= HistorySchema::Answered;
    return flags;
}

HistoryProblem problemOf(const SqliteConnection& db)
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
    if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT)
        return HistoryProblem::Damaged;
    return HistoryProblem::CannotOpen;
}
} // namespace

// The connection and its statements, all used on the writer's thread only.
struct HistoryWriter::Database
{
    SqliteConnection db;
    std::unique_ptr<SqliteStatement> insertCheck, upsertHourly, upsertDaily, openOutage,
        closeOutage, insertClosedOutage, markAlarm, insertTamper, insertAlert;
    std::vector<SiteId> sites; // every site with figures, in the order pruning visits them
    QSet<SiteId> knownSites;
    std::size_t pruneNext = 0;
    qint64 itemsSincePrune = 0;
    std::chrono::steady_clock::time_point lastPrune;
    qint64 lastHour = std::numeric_limits<qint64>::min();
    qint64 lastHourDay = 0;
    std::map<std::pair<SiteId, qint64>, Figures> hours, days;

    bool prepare()
    {
        const auto make = [this](std::unique_ptr<SqliteStatement>& statement, const char* sql) {
            statement = std::make_unique<SqliteStatement>(db, sql);
            return statement->isValid();
        };
        return make(insertCheck,
                    "INSERT OR IGNORE INTO checks(site, at, flags, http_status, total_ms, "
                    "lookup_ms, connect_ms, tls_ms, first_byte_ms, bytes, reason) "
                    "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)") &&
               make(upsertHourly, upsertSql("hourly", "hour")) &&
               make(upsertDaily, upsertSql("daily", "day")) &&
               make(openOutage, "INSERT INTO outages(site, start_ms, reason) SELECT ?1, ?2, ?3 "
                                "WHERE NOT EXISTS(SELECT 1 FROM outages "
                                "WHERE site = ?1 AND end_ms IS NULL)") &&
               make(closeOutage, "UPDATE outages SET end_ms = max(?2, start_ms) WHERE site = ?1 "
                                 "AND end_ms IS NULL") &&
               make(insertClosedOutage, "INSERT INTO outages(site, start_ms, end_ms, reason) "
                                        "VALUES(?1, ?2, ?3, ?4)") &&
               make(markAlarm,
                    "UPDATE outages SET alarm_sent = 1 WHERE site = ?1 AND end_ms IS NULL") &&
               make(insertTamper, "INSERT INTO tamper_events(site, at, summary, first_suspicious) "
                                  "VALUES(?1, ?2, ?3, ?4)") &&
               make(insertAlert, "INSERT INTO alerts(site, at, channel, recipient, delivered, "
                                 "detail) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    }

    static const char* upsertSql(const char* table, const char* key)
    {
        // Built once per table; kept alive for the prepared statement's text.
        static thread_local std::map<QByteArray, QByteArray> texts;
        QByteArray& text = texts[QByteArray(table)];
        if (text.isEmpty()) {
            text = QByteArray("INSERT INTO ") + table + "(site, " + key +
                   ", checks, ups, downs, answered, min_ms, sum_ms, max_ms) "
                   "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) ON CONFLICT(site, " +
                   key +
                   ") DO UPDATE SET checks = checks + excluded.checks, "
                   "ups = ups + excluded.ups, downs = downs + excluded.downs, "
                   "min_ms = CASE WHEN excluded.answered = 0 THEN min_ms "
                   "WHEN answered = 0 THEN excluded.min_ms "
                   "ELSE min(min_ms, excluded.min_ms) END, "
                   "max_ms = max(max_ms, excluded.max_ms), "
                   "sum_ms = sum_ms + excluded.sum_ms, "
                   "answered = answered + excluded.answered";
        }
        return text.constData();
    }

    qint64 dayOfHour(qint64 hour)
    {
        if (hour != lastHour) {
            lastHour = hour;
            lastHourDay = HistoryTime::dayOf(hour * HistoryTime::kHourMs);
        }
        return lastHourDay;
    }

    void noteSite(SiteId site)
    {
        if (!knownSites.contains(site)) {
            knownSites.insert(site);
            sites.push_back(site);
        }
    }

    bool write(const CheckFinished& check)
    {
        const qint64 at = check.at.toMSecsSinceEpoch();
        const qint64 flags = flagsOf(check);
        const qint64 totalMs = qRound64(check.times.totalMs);
        SqliteStatement& s = *insertCheck;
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
        const bool up = flags & HistorySchema::Up;
        const bool counted = !check.inMaintenance;
        const bool answered = flags & HistorySchema::Answered;
        const qint64 hour = HistoryTime::hourOf(at);
        hours[{check.site, hour}].add(up, counted, answered, totalMs);
        days[{check.site, dayOfHour(hour)}].add(up, counted, answered, totalMs);
        return true;
    }

    bool write(const SiteStateChange& change)
    {
        const qint64 at = change.at.toMSecsSinceEpoch();
        if (change.to == SiteHealth::Down) {
            return openOutage->bind(1, change.site).bind(2, at).bind(3, reasonText(change)).run();
        }
        if (change.to != SiteHealth::Up)
            return true;
        if (!closeOutage->bind(1, change.site).bind(2, at).run())
            return false;
        // Down before the history was open: the recovery still tells the outage.
        if (db.changes() == 0 && change.from == SiteHealth::Down && change.downSince.isValid()) {
            return insertClosedOutage->bind(1, change.site)
                .bind(2, change.downSince.toMSecsSinceEpoch())
                .bind(3, at)
                .bind(4, reasonText(change))
                .run();
        }
        return true;
    }

    // The column takes no null: a change told without a reason keeps an empty one.
    static QString reasonText(const SiteStateChange& change)
    {
        return change.reason.isNull() ? QStringLiteral("") : change.reason;
    }

    bool write(const AlarmRaised& alarm)
    {
        if (alarm.inMaintenance)
            return true;
        return markAlarm->bind(1, alarm.site).run();
    }

    bool write(const TamperChangeFound& change)
    {
        return insertTamper->bind(1, change.site)
            .bind(2, change.at.toMSecsSinceEpoch())
            .bind(3, change.summary)
            .bind(4, change.firstSuspicious.isNull() ? QStringLiteral("") : change.firstSuspicious)
            .run();
    }

    bool write(const AlertRecord& alert)
    {
        return insertAlert->bind(1, alert.site)
            .bind(2, alert.at.toMSecsSinceEpoch())
            .bind(3, alert.channel.isNull() ? QStringLiteral("") : alert.channel)
            .bind(4, alert.recipient.isNull() ? QStringLiteral("") : alert.recipient)
            .bind(5, qint64(alert.delivered ? 1 : 0))
            .bind(6, alert.detail.isNull() ? QStringLiteral("") : alert.detail)
            .run();
    }

    bool writeFigures(SqliteStatement& statement,
                      std::map<std::pair<SiteId, qint64>, Figures>& figures)
    {
        for (const auto& [key, f] : figures) {
            statement.bind(1, key.first).bind(2, key.second).bind(3, f.checks).bind(4, f.ups);
            statement.bind(5, f.downs).bind(6, f.answered).bind(7, f.minMs).bind(8, f.sumMs);
            statement.bind(9, f.maxMs);
            if (!statement.run())
                return false;
        }
        figures.clear();
        return true;
    }

    bool writeAll(const std::vector<Item>& items)
    {
        if (!db.exec("BEGIN IMMEDIATE"))
            return false;
        bool ok = true;
        for (const Item& item : items) {
            ok = std::visit(
                [this](const auto& event) { return event.site == kNoSite || write(event); }, item);
            if (!ok)
                break;
        }
        ok = ok && writeFigures(*upsertHourly, hours) && writeFigures(*upsertDaily, days);
        return finish(ok);
    }

    bool finish(bool ok)
    {
        hours.clear();
        days.clear();
        if (ok && db.exec("COMMIT"))
            return true;
        const int code = db.lastCode();
        const QString error = db.lastError();
        const int systemError = db.lastSystemError();
        db.exec("ROLLBACK");
        db.setFailure(code, error, systemError);
        return false;
    }

    // Version 1's checks through the same path as today's.
    bool importVersion1()
    {
        if (!db.exec("BEGIN IMMEDIATE"))
            return false;
        SqliteStatement old(db, "SELECT site, at, ok, total_ms FROM checks_v1");
        bool ok = old.isValid();
        SqliteStatement::Step step = SqliteStatement::Failed;
        while (ok && (step = old.step()) == SqliteStatement::Row) {
            CheckFinished check;
            check.site = old.integer(0);
            check.at = QDateTime::fromMSecsSinceEpoch(old.integer(1));
            const bool up = old.integer(2) != 0;
            check.kind = up ? CheckOutcome::Kind::Success : CheckOutcome::Kind::Error;
            check.keywordFound = up;
            check.times.totalMs = old.real(3);
            ok = check.site == kNoSite || write(check);
        }
        ok = ok && step == SqliteStatement::Done;
        old.reset();
        ok = ok && writeFigures(*upsertHourly, hours) && writeFigures(*upsertDaily, days) &&
             db.exec("DROP TABLE checks_v1");
        return finish(ok);
    }

    bool loadSites()
    {
        SqliteStatement statement(db, "SELECT DISTINCT site FROM hourly");
        SqliteStatement::Step step;
        while ((step = statement.step()) == SqliteStatement::Row)
            noteSite(statement.integer(0));
        return step == SqliteStatement::Done;
    }

    // Removes what the tiers no longer keep for the next few sites; each
    // step is one short transaction, so readers and the next batch never wait long.
    bool prune(qint64 nowMs, std::size_t siteCount)
    {
        if (!db.exec("BEGIN IMMEDIATE"))
            return false;
        SqliteStatement raw(db, "DELETE FROM checks WHERE site = ?1 AND at < ?2");
        SqliteStatement hourly(db, "DELETE FROM hourly WHERE site = ?1 AND hour < ?2");
        SqliteStatement daily(db, "DELETE FROM daily WHERE site = ?1 AND day < ?2");
        const qint64 rawCut = nowMs - HistoryTime::kRawKeepMs;
        const qint64 hourCut = HistoryTime::hourOf(nowMs - HistoryTime::kHourlyKeepMs);
        const qint64 dayCut = HistoryTime::dayOf(nowMs - HistoryTime::kDailyKeepMs);
        bool ok = true;
        for (std::size_t i = 0; ok && i < std::min(siteCount, sites.size()); ++i) {
            if (pruneNext >= sites.size())
                pruneNext = 0;
            const SiteId site = sites[pruneNext++];
            ok = raw.bind(1, site).bind(2, rawCut).run() &&
                 hourly.bind(1, site).bind(2, hourCut).run() &&
                 daily.bind(1, site).bind(2, dayCut).run();
        }
        const qint64 eventCut = nowMs - HistoryTime::kEventsKeepMs;
        SqliteStatement outages(db, "DELETE FROM outages WHERE id IN (SELECT id FROM outages "
                                    "WHERE end_ms < ?1 LIMIT 500)");
        SqliteStatement tamper(db, "DELETE FROM tamper_events WHERE id IN (SELECT id FROM "
                                   "tamper_events WHERE at < ?1 LIMIT 500)");
        SqliteStatement alerts(db, "DELETE FROM alerts WHERE id IN (SELECT id FROM alerts "
                                   "WHERE at < ?1 LIMIT 500)");
        ok = ok && outages.bind(1, eventCut).run() && tamper.bind(1, eventCut).run() &&
             alerts.bind(1, eventCut).run();
        return finish(ok);
    }
};

HistoryWriter::HistoryWriter(const QString& path, Clock clock, StatusHandler onStatus)
    : HistoryWriter(path, std::move(clock), std::move(onStatus), Options())
{
}

HistoryWriter::HistoryWriter(const QString& path, Clock clock, StatusHandler onStatus,
                             Options options)
    : m_path(path), m_clock(std::move(clock)), m_onStatus(std::move(onStatus)), m_options(options),
      m_db(std::make_unique<Database>())
{
    if (!m_clock)
        m_clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

HistoryWriter::~HistoryWriter()
{
    stop();
}

void HistoryWriter::start()
{
    if (m_thread.joinable())
        return;
    m_thread = std::thread([this] { run(); });
}

bool HistoryWriter::enqueue(Item item)
{
    if (m_status.load() == HistoryStatus::Disabled)
        return false;
    std::lock_guard lock(m_mutex);
    if (m_finished)
        return false;
    if (m_waiting.size() >= m_options.maxWaiting) {
        m_waiting.erase(m_waiting.begin());
        ++m_processed;
    }
    m_waiting.push_back(std::move(item));
    ++m_handedOver;
    if (m_waiting.size() == 1 || m_waiting.size() >= m_options.batchItems)
        m_wake.notify_one();
    return true;
}

void HistoryWriter::flush()
{
    std::unique_lock lock(m_mutex);
    if (!m_thread.joinable() || m_finished)
        return;
    const quint64 target = m_handedOver;
    m_flushWanted = true;
    m_wake.notify_one();
    m_done.wait(lock, [&] { return m_processed >= target || m_finished; });
}

void HistoryWriter::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopWanted = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void HistoryWriter::setStatus(HistoryStatus status, HistoryProblem problem, const QString& detail)
{
    m_status = status;
    if (m_onStatus)
        m_onStatus(status, problem, detail);
}

void HistoryWriter::run()
{
    Database& d = *m_db;
    bool enabled = d.db.open(m_path, false);
    HistorySchema::Outcome outcome = HistorySchema::Outcome::Failed;
    // A newer program's file is left as it is, journal mode included.
    if (enabled && d.db.pragmaValue("PRAGMA user_version") > HistorySchema::kVersion) {
        outcome = HistorySchema::Outcome::Newer;
        enabled = false;
    }
    // The log is copied back every 256 pages and cut back to 1 MiB after:
    // the file and its log together stay within a few pages of the file.
    enabled = enabled && d.db.exec("PRAGMA journal_mode = WAL") &&
              d.db.exec("PRAGMA synchronous = NORMAL") &&
              d.db.exec("PRAGMA wal_autocheckpoint = 256") &&
              d.db.exec("PRAGMA journal_size_limit = 1048576");
    if (enabled) {
        outcome = HistorySchema::prepare(d.db);
        enabled =
            outcome != HistorySchema::Outcome::Failed && outcome != HistorySchema::Outcome::Newer;
    }
    // WAL is what lets readers work beside the writer; a file left in
    // another journal mode (a read-only one cannot change) is not used.
    if (enabled)
        enabled = d.db.pragmaValue("SELECT count(*) FROM pragma_journal_mode "
                                   "WHERE journal_mode = 'wal'") == 1;
    enabled = enabled && d.prepare() && d.loadSites() &&
              (!HistorySchema::hasVersion1Checks(d.db) || d.importVersion1());
    if (enabled) {
        setStatus(HistoryStatus::Ready, HistoryProblem::None, {});
    } else if (outcome == HistorySchema::Outcome::Newer) {
        setStatus(HistoryStatus::Disabled, HistoryProblem::NewerSchema, {});
    } else {
        setStatus(HistoryStatus::Disabled, problemOf(d.db), d.db.lastError());
    }
    d.lastPrune = std::chrono::steady_clock::now();

    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return !m_waiting.empty() || m_stopWanted || m_flushWanted; });
        if (!m_stopWanted && !m_flushWanted && m_waiting.size() < m_options.batchItems) {
            m_wake.wait_for(lock, std::chrono::milliseconds(m_options.gatherMs), [&] {
                return m_stopWanted || m_flushWanted || m_waiting.size() >= m_options.batchItems;
            });
        }
        std::vector<Item> batch;
        batch.swap(m_waiting);
        m_flushWanted = false;
        const bool stopping = m_stopWanted;
        lock.unlock();

        if (enabled && !batch.empty()) {
            if (!d.writeAll(batch)) {
                enabled = false;
                setStatus(HistoryStatus::Disabled, problemOf(d.db), d.db.lastError());
            }
            d.itemsSincePrune += static_cast<qint64>(batch.size());
        }
        // Small steps: every few seconds in ordinary use, and after every
        // batch of a bulk write, scaled so that no site waits long for its turn.
        const auto now = std::chrono::steady_clock::now();
        if (enabled &&
            (d.itemsSincePrune >= 20000 ||
             now - d.lastPrune >= std::chrono::milliseconds(m_options.pruneIntervalMs))) {
            const std::size_t siteCount =
                std::max<std::size_t>(64, static_cast<std::size_t>(d.itemsSincePrune / 20));
            if (!d.prune(m_clock(), siteCount)) {
                enabled = false;
                setStatus(HistoryStatus::Disabled, problemOf(d.db), d.db.lastError());
            }
            d.itemsSincePrune = 0;
            d.lastPrune = now;
        }

        lock.lock();
        m_processed += batch.size();
        m_done.notify_all();
        if (stopping && m_waiting.empty())
            break;
    }
    m_finished = true;
    m_done.notify_all();
    lock.unlock();
    d.insertCheck.reset();
    d.upsertHourly.reset();
    d.upsertDaily.reset();
    d.openOutage.reset();
    d.closeOutage.reset();
    d.insertClosedOutage.reset();
    d.markAlarm.reset();
    d.insertTamper.reset();
    d.insertAlert.reset();
    d.db.close();
    if (m_status.load() == HistoryStatus::Ready)
        m_status = HistoryStatus::Closed;
}
