/*
 * Runs one SQLite connection through the function table that SqliteLibrary::get() supplies, and
 * turns result codes into a stored code, system error number and message. open() has to succeed
 * before exec() or a SqliteStatement can do anything. close() drops the handle but leaves the
 * table pointer set. A recorded failure outlives later successes, because no success path clears
 * it.
 */
#include "SqliteConnection.h"

#include "SqliteStatement.h"
#include "history/SqliteLibrary.h"

SqliteConnection::~SqliteConnection()
{
    close();
}

bool SqliteConnection::open(const QString& path, bool readOnly)
{
    close();
    m_sqlite = SqliteLibrary::get();
    if (!m_sqlite) {
        setFailure(SQLITE_ERROR, QStringLiteral("SQLite: ") + SqliteLibrary::loadError());
        return false;
    }
    // Each connection is used by one thread at a time: no mutexes of SQLite's own.
    const int flags =
        (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
        SQLITE_OPEN_NOMUTEX;
    const int code = m_sqlite->open_v2(path.toUtf8().constData(), &m_db, flags, nullptr);
    if (code != SQLITE_OK) {
        // The message is read from m_db, so it is noted before the handle goes. SQLite can hand
        // back a handle even when opening fails, and that one needs closing too.
        noteFailure(code);
        m_sqlite->close_v2(m_db);
        m_db = nullptr;
        return false;
    }
    // Extended codes keep the detail: SQLITE_BUSY_SNAPSHOT arrives as 517, and 517 & 0xff gives
    // the primary SQLITE_BUSY, 5.
    m_sqlite->extended_result_codes(m_db, 1);
    // A reader may meet the writer's checkpoint: wait for it rather than fail.
    m_sqlite->busy_timeout(m_db, 2000);
    return true;
}

void SqliteConnection::close()
{
    if (m_db) {
        m_sqlite->close_v2(m_db);
        m_db = nullptr;
    }
}

bool SqliteConnection::exec(const char* sql)
{
    if (!m_db) {
        m_lastCode = SQLITE_MISUSE;
        m_lastError = QStringLiteral("not open");
        return false;
    }
    const int code = m_sqlite->exec(m_db, sql, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) {
        noteFailure(code);
        return false;
    }
    return true;
}

qint64 SqliteConnection::pragmaValue(const char* sql)
{
    // On a closed connection the statement is never prepared, step() returns Failed and the caller
    // gets -1 as well.
    SqliteStatement statement(*this, sql);
    if (statement.step() != SqliteStatement::Row)
        return -1;
    return statement.integer(0);
}

qint64 SqliteConnection::changes() const
{
    return m_db ? m_sqlite->changes(m_db) : 0;
}

void SqliteConnection::noteFailure(int code)
{
    m_lastCode = code;
    m_lastSystemError = m_db ? m_sqlite->system_errno(m_db) : 0;
    if (m_db)
        m_lastError = QString::fromUtf8(m_sqlite->errmsg(m_db));
    else if (m_sqlite)
        m_lastError = QString::fromUtf8(m_sqlite->errstr(code));
    else
        m_lastError = QStringLiteral("not open");
}
