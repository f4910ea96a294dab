/*
 * These functions choose paths by probing the disk on each call and keep no state, so an answer
 * can change once a file appears. siteFolder() settles where the site file lives, and alarmSound()
 * searches from that folder outwards. Both rely on the installed share folder, found relative to
 * the executable's. ensureFolder() is the part that creates anything.
 */
#include "sites/DataFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>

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
    // Worked out from the path alone, whether or not it exists: /usr/bin gives /usr/share/duvidar.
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
    // A relative choice is resolved against the current directory: data/../sites under /home/u
    // becomes /home/u/sites. It need not exist yet.
    if (!chosen.isEmpty())
        return QDir::cleanPath(QDir(chosen).absolutePath());
    // Tested before writability and layout, so an existing site file keeps its folder in use even
    // when that is read-only or installed.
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
    // The generic location leaves out the application and organisation names, so the folder does
    // not move when those are set or changed.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("duvidar"));
}

bool DataFolder::ensureFolder(const QString& folder)
{
    return !folder.isEmpty() && QDir().mkpath(folder) && QFileInfo(folder).isDir();
}

// Tries the plain overload first and walks the path only after it fails, because mkpath() reports
// no reason. Levels made during the walk are left in place.
bool DataFolder::ensureFolder(const QString& folder, int* errnoValue)
{
    if (ensureFolder(folder))
        return true;
    // Stands for an empty folder name, for which the walk is skipped.
    int error = EINVAL;
    if (!folder.isEmpty()) {
        // Made again a level at a time, to learn which level failed and why.
        const QStringList parts = QDir::cleanPath(QDir(folder).absolutePath())
                                      .split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // Grows by one level a round: /a/b/c is tried as /a, then /a/b, then /a/b/c.
        QString path;
        for (const QString& part : parts) {
            path += QLatin1Char('/') + part;
            const QFileInfo level(path);
            if (level.isDir())
                continue;
            // Something other than a folder holds the name, so no level below it can be made.
            if (level.exists()) {
                error = ENOTDIR;
                break;
            }
            if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0) {
                // Taken at once, before another call can change errno.
                error = errno;
                break;
            }
        }
    }
    if (errnoValue)
        *errnoValue = error;
    return false;
}
