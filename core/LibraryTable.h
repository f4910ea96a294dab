#pragma once

#include "LibraryFunction.h"

#include <QLibrary>
#include <QString>

// The functions of a library loaded at its first use instead of with the
// program, for libraries the first window does not need: each one linked
// costs the start-up its loading and relocation. `Table` is a struct of
// function pointers, filled by `resolveAll` (false when one is missing).
// Kept as a function-local static, so that the first caller loads it once,
// whatever its thread; never unloaded.
template <typename Table> class LibraryTable
{
public:
    using ResolveAll = bool (*)(QLibrary& library, Table& table);

    // `name` as the linker would name it (libNAME.so.VERSION).
    LibraryTable(const char* name, int version, ResolveAll resolveAll)
        : m_library(QString::fromLatin1(name), version)
    {
        if (m_library.load() && resolveAll(m_library, m_table))
            m_loaded = &m_table;
        else
            m_error = m_library.errorString();
    }
    LibraryTable(const LibraryTable&) = delete;
    LibraryTable& operator=(const LibraryTable&) = delete;

    // The filled table, or null when the library or one of its functions is missing.
    const Table* get() const { return m_loaded; }
    // Why get() is null; empty when it is not.
    const QString& error() const { return m_error; }

private:
    QLibrary m_library;
    Table m_table{};
    const Table* m_loaded = nullptr;
    QString m_error;
};
