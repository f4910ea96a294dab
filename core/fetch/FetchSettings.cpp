#include "fetch/FetchSettings.h"

#include "IniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {
const QString kCaFileKey = QStringLiteral("Fetch/caFile");

QString resolved(const QString& iniPath, const QString& caFile)
{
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
    if (!written.ok())
        return written.error();
    return resolved(iniPath, path);
}
