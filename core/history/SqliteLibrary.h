#pragma once

#include "LibraryTable.h"

// Types and macros only: the library itself is loaded when the history first opens.
#include <sqlite3.h>

// SQLite's functions that the history calls.
#define DUVIDAR_SQLITE_FUNCTIONS(F)                                                                \
    F(sqlite3_, open_v2)                                                                           \
    F(sqlite3_, close_v2)                                                                          \
    F(sqlite3_, extended_result_codes)                                                             \
    F(sqlite3_, busy_timeout)                                                                      \
    F(sqlite3_, exec)                                                                              \
    F(sqlite3_, changes)                                                                           \
    F(sqlite3_, system_errno)                                                                      \
    F(sqlite3_, errmsg)                                                                            \
    F(sqlite3_, errstr)                                                                            \
    F(sqlite3_, prepare_v3)                                                                        \
    F(sqlite3_, finalize)                                                                          \
    F(sqlite3_, bind_int64)                                                                        \
    F(sqlite3_, bind_text)                                                                         \
    F(sqlite3_, bind_null)                                                                         \
    F(sqlite3_, step)                                                                              \
    F(sqlite3_, reset)                                                                             \
    F(sqlite3_, clear_bindings)                                                                    \
    F(sqlite3_, column_int64)                                                                      \
    F(sqlite3_, column_double)                                                                     \
    F(sqlite3_, column_text)                                                                       \
    F(sqlite3_, column_bytes)                                                                      \
    F(sqlite3_, column_type)

// SQLite is linked by nothing that the first window needs (the history opens
// after it is painted), and loading it cost the start-up about 0.8 ms on two
// cores, so the history reaches it through this table, loaded at the first
// connection. libsqlite3.so.0: the soname of every SQLite 3; prepare_v3 and
// system_errno need 3.20 or later, as the headers this is built with.
struct SqliteLibrary : LateLibrary<SqliteLibrary>
{
    DUVIDAR_LIBRARY_TABLE(SqliteLibrary, DUVIDAR_SQLITE_FUNCTIONS, "sqlite3", 0)
};
