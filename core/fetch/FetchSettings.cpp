/*
 * Reads and writes the certificate authority file and the proxy kept in an INI file. read() starts
 * from the defaults and replaces what the file gives, while both writers go through
 * IniFile::update(). The two directions share the key constants, kindKey() and resolved(), so a
 * change to one of these affects both. The proxy's password is neither read nor written here.
 */
#include "fetch/FetchSettings.h"

#include "IniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {
const QString kCaFileKey = QStringLiteral("Fetch/caFile");
const QString kProxyGroup = QStringLiteral("Proxy");
const QString kKind = QStringLiteral("Proxy/kind");
const QString kHost = QStringLiteral("Proxy/host");
const QString kPort = QStringLiteral("Proxy/port");
const QString kUser = QStringLiteral("Proxy/user");

QString kindKey(ProxyChoice::Kind kind)
{
    switch (kind) {
    case ProxyChoice::Kind::System:
        return QStringLiteral("system");
    case ProxyChoice::Kind::None:
        return QStringLiteral("none");
    case ProxyChoice::Kind::Http:
        return QStringLiteral("http");
    case ProxyChoice::Kind::Socks5:
        return QStringLiteral("socks5");
    }
    return QStringLiteral("system");
}

QString resolved(const QString& iniPath, const QString& caFile)
{
    // An empty path stays empty, as it would otherwise become the folder itself. "certs/ca.pem"
    // with /etc/app/duvidar.ini gives /etc/app/certs/ca.pem; an absolute path is kept.
    return caFile.isEmpty() ? QString() : QFileInfo(iniPath).dir().absoluteFilePath(caFile);
}
} // namespace

FetchSettings FetchSettings::read(const QString& iniPath)
{
    FetchSettings settings;
    if (!QFileInfo::exists(iniPath))
        return settings;
    const QSettings ini(iniPath, QSettings::IniFormat);
    settings.caFileAsWritten = ini.value(kCaFileKey).toString().trimmed();
    settings.caFile = resolved(iniPath, settings.caFileAsWritten);
    const QString kind = ini.value(kKind).toString().trimmed().toLower();
    // An unknown kind (a file edited by hand) is the environment's, as no file is.
    for (const ProxyChoice::Kind k :
         {ProxyChoice::Kind::None, ProxyChoice::Kind::Http, ProxyChoice::Kind::Socks5})
        if (kind == kindKey(k))
            settings.proxy.kind = k;
    // For other kinds the file's host, port and user are ignored. A port that is missing or not a
    // number becomes 0.
    if (settings.proxy.isOwn()) {
        settings.proxy.host = ini.value(kHost).toString().trimmed();
        settings.proxy.port = ini.value(kPort).toInt();
        settings.proxy.user = ini.value(kUser).toString();
    }
    return settings;
}

Result<QString> FetchSettings::writeCaFile(const QString& iniPath, const QString& caFile)
{
    const QString path = caFile.trimmed();
    const Result<void> written = IniFile::update(iniPath, [&path](QSettings& ini) {
        if (path.isEmpty())
            ini.remove(kCaFileKey);
        else
            ini.setValue(kCaFileKey, path);
    });
    // The path is returned only once the file has been updated; a failed write passes its error
    // on.
    if (!written.ok())
        return written.error();
    return resolved(iniPath, path);
}

Result<void> FetchSettings::writeProxy(const QString& iniPath, const ProxyChoice& proxy)
{
    return IniFile::update(iniPath, [&proxy](QSettings& ini) {
        // The whole group goes first, so that changing from a proxy with a user to "none" leaves
        // no old host, port or user behind.
        ini.remove(kProxyGroup);
        ini.setValue(kKind, kindKey(proxy.kind));
        if (proxy.isOwn()) {
            ini.setValue(kHost, proxy.host.trimmed());
            ini.setValue(kPort, proxy.port);
            if (!proxy.user.isEmpty())
                ini.setValue(kUser, proxy.user);
        }
    });
}
