/*
 * Fills a table of pointers to SQLite's C functions by name at run time and hands out that one
 * table, or the reason it could not be loaded. SqliteConnection::open() asks get() first and turns
 * to loadError() when the answer is null.
 */
#include "history/SqliteLibrary.h"

#include "LibraryTable.h"

namespace {

// The chain stops at the first name that does not resolve, so true means that the whole list was
// found. A function added to the header's list needs a line here too, or this step leaves its
// pointer unfilled.
bool resolveAll(QLibrary& library, SqliteLibrary& s)
{
    return resolveFunction(library, s.open_v2, "sqlite3_open_v2") &&
           resolveFunction(library, s.close_v2, "sqlite3_close_v2") &&
           resolveFunction(library, s.extended_result_codes, "sqlite3_extended_result_codes") &&
           resolveFunction(library, s.busy_timeout, "sqlite3_busy_timeout") &&
           resolveFunction(library, s.exec, "sqlite3_exec") &&
           resolveFunction(library, s.changes, "sqlite3_changes") &&
           resolveFunction(library, s.system_errno, "sqlite3_system_errno") &&
           resolveFunction(library, s.errmsg, "sqlite3_errmsg") &&
           resolveFunction(library, s.errstr, "sqlite3_errstr") &&
           resolveFunction(library, s.prepare_v3, "sqlite3_prepare_v3") &&
           resolveFunction(library, s.finalize, "sqlite3_finalize") &&
           resolveFunction(library, s.bind_int64, "sqlite3_bind_int64") &&
           resolveFunction(library, s.bind_text, "sqlite3_bind_text") &&
           resolveFunction(library, s.bind_null, "sqlite3_bind_null") &&
           resolveFunction(library, s.step, "sqlite3_step") &&
           resolveFunction(library, s.reset, "sqlite3_reset") &&
           resolveFunction(library, s.clear_bindings, "sqlite3_clear_bindings") &&
           resolveFunction(library, s.column_int64, "sqlite3_column_int64") &&
           resolveFunction(library, s.column_double, "sqlite3_column_double") &&
           resolveFunction(library, s.column_text, "sqlite3_column_text") &&
           resolveFunction(library, s.column_bytes, "sqlite3_column_bytes") &&
           resolveFunction(library, s.column_type, "sqlite3_column_type");
}

// The local static is built at the first call, once even when several threads arrive together.
// get() and loadError() share it, so the error text belongs to the same table whose pointer came
// back null.
const LibraryTable<SqliteLibrary>& table()
{
    // libsqlite3.so.0: the soname of every SQLite 3; prepare_v3 and
    // system_errno need 3.20 or later, as the headers this is built with.
    static const LibraryTable<SqliteLibrary> loaded("sqlite3", 0, &resolveAll);
    return loaded;
}

} // namespace

const SqliteLibrary* SqliteLibrary::get()
{
    return table().get();
}

QString SqliteLibrary::loadError()
{
    return table().error();
}
