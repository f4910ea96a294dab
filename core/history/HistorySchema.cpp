#include "HistorySchema.h"

#include "SqliteConnection.h"
#include "SqliteStatement.h"

namespace {
// Version 2. Raw checks are keyed by site and time without a rowid: a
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
  detail TEXT NOT NULL);
CREATE INDEX alerts_by_site ON alerts(site, at);
)sql";

bool hasTable(SqliteConnection& db, const char* name)
{
    SqliteStatement statement(db, "SELECT 1 FROM sqlite_schema WHERE type='table' AND name=?1");
    statement.bind(1, QString::fromLatin1(name));
    return statement.step() == SqliteStatement::Row;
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
        ok = db.exec(kTables);
    } else if (version == 1) {
        outcome = Outcome::Migrated;
        ok = db.exec("ALTER TABLE checks RENAME TO checks_v1") && db.exec(kTables);
    }
    if (ok && (outcome == Outcome::Created || outcome == Outcome::Migrated))
        ok = db.exec("PRAGMA user_version = 2");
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
