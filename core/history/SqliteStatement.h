#pragma once

#include <QString>

class SqliteConnection;
struct SqliteLibrary;
struct sqlite3_stmt;

// A prepared statement of one connection, kept for reuse: bind, step, reset.
class SqliteStatement
{
public:
    enum Step
    {
        Row,
        Done,
        Failed,
    };

    SqliteStatement(SqliteConnection& connection, const char* sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool isValid() const { return m_statement != nullptr; }

    // Parameters count from 1, as in SQL.
    SqliteStatement& bind(int index, qint64 value);
    SqliteStatement& bind(int index, const QString& value); // a null string binds NULL
    SqliteStatement& bindNull(int index);

    Step step();
    // Runs a statement that returns no rows, then resets it.
    bool run();
    void reset();

    // Columns count from 0; a statement that failed to prepare reads as NULLs.
    qint64 integer(int column) const;
    double real(int column) const;
    QString text(int column) const;
    bool isNull(int column) const;

private:
    // The functions of the connection's SQLite, which a prepared statement's
    // connection has loaded.
    const SqliteLibrary* sqlite() const;

    SqliteConnection& m_connection;
    sqlite3_stmt* m_statement = nullptr;
};
