/*
 * Wraps one prepared statement, from compiling the SQL through binding and stepping to reading
 * columns and finalizing. It holds a reference to its connection, takes SQLite's functions from
 * there and reports failures there, so the connection must outlive it. When preparation fails the
 * statement pointer stays null, and the other methods then do nothing or return a neutral value,
 * which lets callers chain bind() calls and check the outcome once at step() or run().
 */
#include "SqliteStatement.h"

#include "SqliteConnection.h"
#include "history/SqliteLibrary.h"

SqliteStatement::SqliteStatement(SqliteConnection& connection, const char* sql)
    : m_connection(connection)
{
    if (!connection.handle())
        return;
    // The length -1 makes SQLite read the SQL up to its terminating zero; the persistent flag
    // tells it that the statement will be kept and reused.
    const int code = sqlite()->prepare_v3(connection.handle(), sql, -1, SQLITE_PREPARE_PERSISTENT,
                                          &m_statement, nullptr);
    if (code != SQLITE_OK) {
        connection.noteFailure(code);
        sqlite()->finalize(m_statement);
        m_statement = nullptr;
    }
}

SqliteStatement::~SqliteStatement()
{
    if (m_statement)
        sqlite()->finalize(m_statement);
}

SqliteStatement& SqliteStatement::bind(int index, qint64 value)
{
    if (m_statement)
        sqlite()->bind_int64(m_statement, index, value);
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const QString& value)
{
    if (!m_statement)
        return *this;
    // Null and empty differ: QString() is stored as NULL, while a non-null empty string is stored
    // as text of length 0.
    if (value.isNull())
        return bindNull(index);
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which it needs because utf8 is destroyed on
    // return. The length counts UTF-8 bytes, not characters.
    sqlite()->bind_text(m_statement, index, utf8.constData(), static_cast<int>(utf8.size()),
                        SQLITE_TRANSIENT);
    return *this;
}

SqliteStatement& SqliteStatement::bindNull(int index)
{
    if (m_statement)
        sqlite()->bind_null(m_statement, index);
    return *this;
}

SqliteStatement::Step SqliteStatement::step()
{
    if (!m_statement)
        return Failed;
    const int code = sqlite()->step(m_statement);
    if (code == SQLITE_ROW)
        return Row;
    if (code == SQLITE_DONE)
        return Done;
    m_connection.noteFailure(code);
    return Failed;
}

bool SqliteStatement::run()
{
    const Step result = step();
    // The outcome is saved first, and step() has already noted a failure. reset() also clears the
    // bindings, so parameters must be bound again before the next run.
    reset();
    return result != Failed;
}

void SqliteStatement::reset()
{
    if (m_statement) {
        sqlite()->reset(m_statement);
        sqlite()->clear_bindings(m_statement);
    }
}

qint64 SqliteStatement::integer(int column) const
{
    if (!m_statement)
        return 0;
    return sqlite()->column_int64(m_statement, column);
}

double SqliteStatement::real(int column) const
{
    if (!m_statement)
        return 0;
    return sqlite()->column_double(m_statement, column);
}

QString SqliteStatement::text(int column) const
{
    if (!m_statement)
        return {};
    // The text is fetched before its size, since column_text may convert the value and
    // column_bytes then measures the converted form.
    const auto* bytes = reinterpret_cast<const char*>(sqlite()->column_text(m_statement, column));
    if (!bytes)
        return {};
    return QString::fromUtf8(bytes, sqlite()->column_bytes(m_statement, column));
}

bool SqliteStatement::isNull(int column) const
{
    if (!m_statement)
        return true;
    return sqlite()->column_type(m_statement, column) == SQLITE_NULL;
}

const SqliteLibrary* SqliteStatement::sqlite() const
{
    return m_connection.library();
}
