#pragma once

#include "Result.h"
#include "fetch/ProxyChoice.h"

#include <QString>

// The fetcher's program-wide settings, from the [Fetch] section of
// duvidar.ini.
struct FetchSettings
{
    // [Fetch]/caFile: a certificate authority file (PEM) trusted besides the
    // system store, for sites whose certificates an internal authority signs.
    // A relative path is taken from the folder of duvidar.ini.
    QString caFile;
    // The same as the file holds it (relative or not), for a window to show.
    QString caFileAsWritten;

    // [Proxy]: the proxy of every site that names none of its own; the
    // environment's when the file names none. Its password is not in the
    // file but in the secret store, under proxyPasswordKey().
    ProxyChoice proxy = systemProxy();

    static ProxyChoice systemProxy()
    {
        ProxyChoice choice;
        choice.kind = ProxyChoice::Kind::System;
        return choice;
    }
    static QString proxyPasswordKey() { return QStringLiteral("proxy/password"); }

    // The settings in the file at `iniPath`; defaults where it has none.
    static FetchSettings read(const QString& iniPath);
    // Keeps `caFile` as [Fetch]/caFile (none when empty) and returns it as
    // read() would give it.
    static Result<QString> writeCaFile(const QString& iniPath, const QString& caFile);
    // Keeps `proxy` as [Proxy], without its password.
    static Result<void> writeProxy(const QString& iniPath, const ProxyChoice& proxy);
};
