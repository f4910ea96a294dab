#include "sites/DataFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
QString fileIn(const QString& folder, const char* name)
{
    return QDir(folder).filePath(QString::fromLatin1(name));
}

bool isFile(const QString& path)
{
    return QFileInfo(path).isFile();
}
} // namespace

QString DataFolder::siteFile(const QString& folder)
{
    return fileIn(folder, kSiteFileName);
}

QString DataFolder::settingsFile(const QString& folder)
{
    return fileIn(folder, kSettingsFileName);
}

QString DataFolder::soundFile(const QString& folder)
{
    return fileIn(folder, kSoundFileName);
}

QString DataFolder::installedShareFolder(const QString& executableFolder)
{
    return QDir::cleanPath(QDir(executableFolder).filePath(QStringLiteral("../share/duvidar")));
}

bool DataFolder::isInstalledLayout(const QString& executableFolder)
{
    // The installed sound is the mark of an installed tree: a folder such as
    // /usr/bin may well be writable for root, yet web.ini has no place there.
    return isFile(fileIn(installedShareFolder(executableFolder), kSoundFileName));
}

QString DataFolder::siteFolder(const QString& executableFolder, const QString& userDataFolder,
                               const QString& chosen)
{
    if (!chosen.isEmpty())
        return QDir::cleanPath(QDir(chosen).absolutePath());
    if (isFile(fileIn(executableFolder, kSiteFileName)))
        return executableFolder;
    const QFileInfo exe(executableFolder);
    if (exe.isDir() && exe.isWritable() && !isInstalledLayout(executableFolder))
        return executableFolder;
    return userDataFolder;
}

QString DataFolder::alarmSound(const QString& siteFolder, const QString& executableFolder)
{
    for (const QString& folder : {siteFolder, executableFolder}) {
        const QString path = fileIn(folder, kSoundFileName);
        if (isFile(path))
            return path;
    }
    return fileIn(installedShareFolder(executableFolder), kSoundFileName);
}

QString DataFolder::defaultUserDataFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("duvidar"));
}

bool DataFolder::ensureFolder(const QString& folder)
{
    return !folder.isEmpty() && QDir().mkpath(folder) && QFileInfo(folder).isDir();
}
