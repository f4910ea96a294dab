#include "HistorySchema.h"

#include "HistoryTime.h"
#include "SqliteConnection.h"
#include "SqliteStatement.h"

#include <map>
#include <vector>

namespace {
// Version 5. Raw checks are keyed by site and time without a rowid: a
// site's checks lie together (a day of one site is one range) and no index
// is paid for twice. Times are integer milliseconds: small integers take
// one to three bytes in a record.
const char* const kTables = R"sql(
CREATE TABLE checks(
  site INTEGER NOT NULL,
  at INTEGER NOT NULL,
  flags INTEGER NOT NULL,
  http_status INTEGER NOT NULL,
  total_ms INTEGER NOT NULL,
  lookup_ms INTEGER NOT NULL,
  connect_ms INTEGER NOT NULL,
  tls_ms INTEGER NOT NULL,
  first_byte_ms INTEGER NOT NULL,
  bytes INTEGER NOT NULL,
  reason TEXT,
  PRIMARY KEY(site, at)) WITHOUT ROWID;
CREATE TABLE hourly(
  site INTEGER NOT NULL,
  hour INTEGER NOT NULL,
  checks INTEGER NOT NULL,
  ups INTEGER NOT NULL,
  downs INTEGER NOT NULL,
  answered INTEGER NOT NULL,
  min_ms INTEGER NOT NULL,
  sum_ms INTEGER NOT NULL,
  max_ms INTEGER NOT NULL,
  content_downs INTEGER NOT NULL DEFAULT 0,
  not_open INTEGER NOT NULL DEFAULT 0,
  slows INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(site, hour)) WITHOUT ROWID;
CREATE TABLE daily(
  site INTEGER NOT NULL,
  day INTEGER NOT NULL,
  checks INTEGER NOT NULL,
  ups INTEGER NOT NULL,
  downs INTEGER NOT NULL,
  answered INTEGER NOT NULL,
  min_ms INTEGER NOT NULL,
  sum_ms INTEGER NOT NULL,
  max_ms INTEGER NOT NULL,
  content_downs INTEGER NOT NULL DEFAULT 0,
  not_open INTEGER NOT NULL DEFAULT 0,
  slows INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(site, day)) WITHOUT ROWID;
CREATE TABLE outages(
  id INTEGER PRIMARY KEY,
  site INTEGER NOT NULL,
  start_ms INTEGER NOT NULL,
  end_ms INTEGER,
  reason TEXT NOT NULL,
  alarm_sent INTEGER NOT NULL DEFAULT 0);
CREATE INDEX outages_by_site ON outages(site, start_ms);
CREATE TABLE tamper_events(
  id INTEGER PRIMARY KEY,
  site INTEGER NOT NULL,
  at INTEGER NOT NULL,
  summary TEXT NOT NULL,
  first_suspicious TEXT NOT NULL);
CREATE INDEX tamper_events_by_site ON tamper_events(site, at);
CREATE TABLE alerts(
  id INTEGER PRIMARY KEY,
  site INTEGER NOT NULL,
  at INTEGER NOT NULL,
  channel TEXT NOT NULL,
  recipient TEXT NOT NULL,
  delivered INTEGER NOT NULL,
  detail TEXT NOT NULL,
  kind TEXT NOT NULL DEFAULT '');
CREATE INDEX alerts_by_site ON alerts(site, at);
)sql";

// Version 4: who quieted an alarm on this computer, and when.
const char* const kAcknowledgements = R"sql(
CREATE TABLE IF NOT EXISTS acknowledgements(
  id INTEGER PRIMARY KEY,
  site INTEGER NOT NULL,
  at INTEGER NOT NULL,
  user TEXT NOT NULL,
  until_ms INTEGER);
CREATE INDEX IF NOT EXISTS acknowledgements_by_site ON acknowledgements(site, at);
)sql";

struct Counts
{
    qint64 checks = 0, ups = 0, downs = 0, contentDowns = 0;
};

// Version 2 counted a changed page that kept its keyword as up, and a
// baseline snapshot as a check. The raw checks of the last 49 hours are
// counted again as version 3 counts them and their hours and days set
// right; figures older than the raw checks stay as they were counted.
bool recountVersion2(SqliteConnection& db)
{
    using F = HistorySchema::Flag;
    if (!db.exec("ALTER TABLE hourly ADD COLUMN content_downs INTEGER NOT NULL DEFAULT 0;"
                 "ALTER TABLE daily ADD COLUMN content_downs INTEGER NOT NULL DEFAULT 0;"
                 "ALTER TABLE alerts ADD COLUMN kind TEXT NOT NULL DEFAULT '';"))
        return false;
    struct Changed
    {
        qint64 site, at, flags;
    };
    std::vector<Changed> changed;
    std::map<std::pair<qint64, qint64>, Counts> hours, days;
    {
        SqliteStatement rows(db, "SELECT site, at, flags, http_status FROM checks "
                                 "WHERE (flags & 1024) != 0 OR (flags & 3) = 2");
        SqliteStatement::Step step;
        while ((step = rows.step()) == SqliteStatement::Row) {
            const qint64 site = rows.integer(0);
            const qint64 at = rows.integer(1);
            const qint64 oldFlags = rows.integer(2);
            const qint64 newFlags =
                HistorySchema::flagsOf(static_cast<int>(oldFlags & F::KindMask), rows.integer(3),
                                       (oldFlags & F::FailureMask) >> F::FailureShift, oldFlags);
            const auto counts = [](qint64 flags) {
                Counts c;
                if (flags & F::Snapshot)
                    return c;
                c.checks = 1;
                if (!(flags & F::InMaintenance)) {
                    ++((flags & F::Up) ? c.ups : c.downs);
                    c.contentDowns = (flags & F::ContentDown) ? 1 : 0;
                }
                return c;
            };
            // Version 2 counted every row, snapshots too.
            Counts before = counts(oldFlags & ~qint64(F::Snapshot) & ~qint64(F::ContentDown));
            const Counts after = counts(newFlags);
            const Counts delta{after.checks - before.checks, after.ups - before.ups,
                               after.downs - before.downs, after.contentDowns};
            const qint64 hour = HistoryTime::hourOf(at);
            for (auto* figures : {&hours, &days}) {
                Counts& sum = (*figures)[{
                    site,
                    figures == &hours ? hour : HistoryTime::dayOf(hour * HistoryTime::kHourMs)}];
                sum.checks += delta.checks;
                sum.ups += delta.ups;
                sum.downs += delta.downs;
                sum.contentDowns += delta.contentDowns;
            }
            if (newFlags != oldFlags)
                changed.push_back({site, at, newFlags});
        }
        if (step != SqliteStatement::Done)
            return false;
    }
    SqliteStatement setFlags(db, "UPDATE checks SET flags = ?3 WHERE site = ?1 AND at = ?2");
    for (const Changed& row : changed) {
        if (!setFlags.bind(1, row.site).bind(2, row.at).bind(3, row.flags).run())
            return false;
    }
    const auto apply = [&db](const char* sql,
                             const std::map<std::pair<qint64, qint64>, Counts>& figures) {
        SqliteStatement update(db, sql);
        for (const auto& [key, c] : figures) {
            update.bind(1, key.first).bind(2, key.second).bind(3, c.checks).bind(4, c.ups);
            if (!update.bind(5, c.downs).bind(6, c.contentDowns).run())
                return false;
        }
        return true;
    };
    return apply("UPDATE hourly SET checks = checks + ?3, ups = ups + ?4, downs = downs + ?5, "
                 "content_downs = content_downs + ?6 WHERE site = ?1 AND hour = ?2",
                 hours) &&
           apply("UPDATE daily SET checks = checks + ?3, ups = ups + ?4, downs = downs + ?5, "
                 "content_downs = content_downs + ?6 WHERE site = ?1 AND day = ?2",
                 days);
}

// Version 5 counts the checks in which the page did not open within 15 s.
// The raw checks still kept (the last 49 hours) are counted into their hours
// and days; older figures have no such count and stay at 0.
bool countNotOpen(SqliteConnection& db)
{
    // A file that has the columns already (a newer program's tables taken
    // back by hand) keeps them.
    for (const char* table : {"hourly", "daily"}) {
        SqliteStatement column(db, "SELECT 1 FROM pragma_table_info(?1) WHERE name = 'not_open'");
        column.bind(1, QString::fromLatin1(table));
        if (column.step() == SqliteStatement::Row)
            continue;
        const QByteArray sql =
            QByteArray("ALTER TABLE ") + table + " ADD COLUMN not_open INTEGER NOT NULL DEFAULT 0";
        if (!db.exec(sql.constData()))
            return false;
    }
    std::map<std::pair<qint64, qint64>, qint64> hours, days;
    {
        SqliteStatement rows(db, "SELECT site, at, flags, total_ms FROM checks");
        SqliteStatement::Step step;
        while ((step = rows.step()) == SqliteStatement::Row) {
            if (!HistorySchema::notOpen(rows.integer(2), rows.integer(3)))
                continue;
            const qint64 site = rows.integer(0);
            const qint64 hour = HistoryTime::hourOf(rows.integer(1));
            ++hours[{site, hour}];
            ++days[{site, HistoryTime::dayOf(hour * HistoryTime::kHourMs)}];
        }
        if (step != SqliteStatement::Done)
            return false;
    }
    const auto apply = [&db](const char* sql,
                             const std::map<std::pair<qint64, qint64>, qint64>& counts) {
        SqliteStatement update(db, sql);
        for (const auto& [key, count] : counts) {
            if (!update.bind(1, key.first).bind(2, key.second).bind(3, count).run())
                return false;
        }
        return true;
    };
    return apply("UPDATE hourly SET not_open = ?3 WHERE site = ?1 AND hour = ?2", hours) &&
           apply("UPDATE daily SET not_open = ?3 WHERE site = ?1 AND day = ?2", days);
}

bool hasTable(SqliteConnection& db, const char* name)
{
    SqliteStatement statement(db, "SELECT 1 FROM sqlite_schema WHERE type='table' AND name=?1");
    statement.bind(1, QString::fromLatin1(name));
    return statement.step() == SqliteStatement::Row;
}
} // namespace

namespace {
// Version 6 counts slow checks; no check before it was marked slow, so the
// older hours and days count none.
bool addSlows(SqliteConnection& db)
{
    // A file that has the columns already (a newer program's tables taken
    // back by hand) keeps them.
    for (const char* table : {"hourly", "daily"}) {
        SqliteStatement column(db, "SELECT 1 FROM pragma_table_info(?1) WHERE name = 'slows'");
        column.bind(1, QString::fromLatin1(table));
        if (column.step() == SqliteStatement::Row)
            continue;
        const QByteArray sql =
            QByteArray("ALTER TABLE ") + table + " ADD COLUMN slows INTEGER NOT NULL DEFAULT 0";
        if (!db.exec(sql.constData()))
            return false;
    }
    return true;
}
} // namespace

HistorySchema::Outcome HistorySchema::prepare(SqliteConnection& db)
{
    if (!db.exec("BEGIN IMMEDIATE"))
        return Outcome::Failed;
    const qint64 version = db.pragmaValue("PRAGMA user_version");
    Outcome outcome = Outcome::Current;
    bool ok = true;
    if (version < 0) {
        ok = false;
    } else if (version > kVersion) {
        outcome = Outcome::Newer;
    } else if (version == 0) {
        // An empty file, or one of a version 0 that kept nothing of use.
        outcome = Outcome::Created;
        ok = db.exec(kTables) && db.exec(kAcknowledgements);
    } else if (version == 1) {
        outcome = Outcome::Migrated;
        ok = db.exec("ALTER TABLE checks RENAME TO checks_v1") && db.exec(kTables) &&
             db.exec(kAcknowledgements);
    } else if (version < kVersion) {
        outcome = Outcome::Migrated;
        ok = (version > 2 || recountVersion2(db)) && db.exec(kAcknowledgements) &&
             countNotOpen(db) && addSlows(db);
    }
    if (ok && (outcome == Outcome::Created || outcome == Outcome::Migrated))
        ok = db.exec("PRAGMA user_version = 6");
    if (!ok) {
        const int code = db.lastCode();
        const QString error = db.lastError();
        db.exec("ROLLBACK");
        // The failure is the one that stopped the change, not the rollback's.
        db.setFailure(code, error);
        return Outcome::Failed;
    }
    if (!db.exec("COMMIT"))
        return Outcome::Failed;
    return outcome;
}

bool HistorySchema::hasVersion1Checks(SqliteConnection& db)
{
    return hasTable(db, "checks_v1");
}

bool HistorySchema::notOpen(qint64 flags, qint64 totalMs)
{
    // Neither a baseline snapshot nor a check in maintenance is a sample.
    if (flags & (Snapshot | InMaintenance))
        return false;
    // A page opened when one came: up, or down for its content (the keyword
    // missing is a page that opened). No answer, or an HTTP error status, is
    // a page that did not open.
    const bool opened = (flags & Up) || (flags & ContentDown);
    return !opened || totalMs > kOpenWithinMs;
}

qint64 HistorySchema::flagsOf(int kind, qint64 httpStatus, qint64 failure, qint64 otherFlags)
{
    qint64 flags = otherFlags & (KeywordFound | TamperMask | InMaintenance | Snapshot | Slow);
    flags |= kind & KindMask;
    flags |= (failure << FailureShift) & FailureMask;
    // Kinds: 1 success, 2 fault (the site answered, not as it should), 3 error.
    if (kind == 1)
        flags |= Up;
    if (kind == 1 || kind == 2)
        flags |= Answered;
    // A fault that is neither an HTTP error status nor a failure of the
    // fetch is the content's: the keyword is missing or the page changed.
    if (kind == 2 && httpStatus < 400 && failure == 0)
        flags |= ContentDown;
    return flags;
}
