#pragma once

#include <QString>

// The fetcher's program-wide settings, from the [Fetch] section of
// duvidar.ini.
struct FetchSettings
{
    // [Fetch]/caFile: a certificate authority file (PEM) trusted besides the
    // system store, for sites whose certificates an internal authority signs.
    // A relative path is taken from the folder of duvidar.ini.
    QString caFile;

    // The settings in the file at `iniPath`; defaults where it has none.
    static FetchSettings read(const QString& iniPath);
};
