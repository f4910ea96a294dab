#pragma once

#include "LibraryFunction.h"

#include <QLibrary>
#include <QString>

// The functions of a library loaded at its first use instead of with the
// program, for libraries the first window does not need: each one linked
// costs the start-up its loading and relocation. `Table` is a struct of
// function pointers, filled by `resolveAll` (false when one is missing).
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

// The accessors of a table loaded at its first use, for `T` derived from
// LateLibrary<T>: `T` names its library (`kLibraryName`, `kLibraryVersion`)
// and fills itself (`resolveAll`). Loaded once, by the first caller,
// whatever its thread; never unloaded.
template <typename T> struct LateLibrary
{
    // The loaded library, or null when it or one of its functions is missing
    // (then `loadError()` says why).
    static const T* get() { return table().get(); }
    static QString loadError() { return table().error(); }

private:
    static const LibraryTable<T>& table()
    {
        static const LibraryTable<T> loaded(T::kLibraryName, T::kLibraryVersion, &T::resolveAll);
        return loaded;
    }
};

// The body of a table of functions loaded at its first use (a struct derived
// from LateLibrary): its members, made from one list of its library's
// functions, F(prefix, name) for each function prefix##name, so that none is
// left null; their resolving; and the library's name and major version.
#define DUVIDAR_LIBRARY_TABLE(Table, FUNCTIONS, name, version)                                     \
    FUNCTIONS(DUVIDAR_LIBRARY_MEMBER)                                                              \
    static constexpr const char* kLibraryName = name;                                              \
    static constexpr int kLibraryVersion = version;                                                \
    static bool resolveAll(QLibrary& library, Table& table)                                        \
    {                                                                                              \
        return FUNCTIONS(DUVIDAR_LIBRARY_RESOLVE) true;                                            \
    }
#define DUVIDAR_LIBRARY_MEMBER(prefix, name) decltype(&::prefix##name) name = nullptr;
#define DUVIDAR_LIBRARY_RESOLVE(prefix, name) resolveFunction(library, table.name, #prefix #name)&&
