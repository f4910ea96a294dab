/*
 * Reads the certificate authority file's path from an ini file, leaving it empty when the file or
 * the value is missing.
 */
#include "fetch/FetchSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

FetchSettings FetchSettings::read(const QString& iniPath)
{
    FetchSettings settings;
    if (!QFileInfo::exists(iniPath))
        return settings;
    const QSettings ini(iniPath, QSettings::IniFormat);
    const QString caFile = ini.value(QStringLiteral("Fetch/caFile")).toString().trimmed();
    // An empty value must stay empty: absoluteFilePath would turn it into the folder itself.
    if (!caFile.isEmpty())
        settings.caFile = QFileInfo(iniPath).dir().absoluteFilePath(caFile);
    return settings;
}
