#pragma once

#include <QString>

struct sqlite3;
struct SqliteLibrary;

// One connection to an SQLite database through its C API. It belongs to the
// thread that opened it: the history's writer keeps one, every query opens
// its own.
class SqliteConnection
{
public:
    SqliteConnection() = default;
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // False, with lastCode() and lastError() telling why, when the file
    // cannot be opened (or created, unless `readOnly`), or SQLite itself
    // cannot be loaded.
    bool open(const QString& path, bool readOnly);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    sqlite3* handle() const { return m_db; }
    // SQLite's functions, for the statements of this connection; set while open.
    const SqliteLibrary* library() const { return m_sqlite; }

    // Runs statements that return no rows; false on the first failure.
    bool exec(const char* sql);
    // The value of a pragma that returns one integer, or -1.
    qint64 pragmaValue(const char* sql);
    // The rows the latest statement inserted, changed or deleted.
    qint64 changes() const;

    // SQLite's result code of the latest failure (its primary code in the
    // low byte), and its message.
    int lastCode() const { return m_lastCode; }
    const QString& lastError() const { return m_lastError; }
    // The system's error number behind the latest failure (0 when none), kept
    // past the statements that follow it (a rollback).
    int lastSystemError() const { return m_lastSystemError; }
    // Records a failure reported by a statement of this connection.
    void noteFailure(int code);
    void setFailure(int code, const QString& error, int systemError = 0)
    {
        m_lastCode = code;
        m_lastError = error;
        m_lastSystemError = systemError;
    }

private:
    sqlite3* m_db = nullptr;
    const SqliteLibrary* m_sqlite = nullptr;
    int m_lastCode = 0;
    int m_lastSystemError = 0;
    QString m_lastError;
};
