#include "IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QSettings>

#include <cerrno>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {
QMutex& updateMutex()
{
    static QMutex mutex;
    return mutex;
}

// A name beside the file that no QSettings has seen in this process, so that
// reading it reads the disk and not Qt's cache of files already read.
QString freshName(const QString& path, const char* what)
{
    const QFileInfo info(path);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + u'.' +
           QLatin1String(what) + u'-' +
           QString::number(QRandomGenerator::global()->generate64(), 36);
}

struct Scratch
{
    QString path;
    ~Scratch()
    {
        if (!path.isEmpty()) {
            QFile::remove(path);
            // What QSettings leaves beside a file it wrote.
            QFile::remove(path + QStringLiteral(".lock"));
        }
    }
};

using Values = QList<std::pair<QString, QVariant>>;

Values valuesOf(const QSettings& settings)
{
    Values values;
    const QStringList keys = settings.allKeys();
    for (const QString& key : keys)
        values.append({key, settings.value(key)});
    std::sort(values.begin(), values.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return values;
}

bool isList(const QVariant& v)
{
    return v.typeId() == QMetaType::QStringList || v.typeId() == QMetaType::QVariantList;
}

// A value as written and as read back need not be of one type (an int comes
// back as its text, a list of one as a string), but their text must agree.
bool sameValue(const QVariant& meant, const QVariant& read)
{
    if (isList(meant) || isList(read))
        return meant.toStringList() == read.toStringList();
    return meant.toString() == read.toString();
}

bool sameValues(const Values& meant, const Values& read)
{
    if (meant.size() != read.size())
        return false;
    for (qsizetype i = 0; i < meant.size(); ++i) {
        if (meant.at(i).first != read.at(i).first ||
            !sameValue(meant.at(i).second, read.at(i).second))
            return false;
    }
    return true;
}

Result<QByteArray> readBytes(const QString& path, bool missingIsEmpty)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const int reason = errno;
        if (missingIsEmpty && !file.exists())
            return QByteArray();
        return DurableFile::systemError(reason != 0 ? reason : EIO);
    }
    errno = 0;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return DurableFile::systemError(errno != 0 ? errno : EIO);
    return bytes;
}

// QSettings names no reason for a failed write: the folder's state tells the
// likely one. `fallback` when nothing is wrong with the folder.
Error likelyReason(const QString& path, qsizetype bytes, int fallback)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    if (::access(folder.constData(), W_OK) != 0)
        return DurableFile::systemError(errno);
    struct statvfs fs = {};
    if (::statvfs(folder.constData(), &fs) == 0) {
        const qint64 room = qint64(fs.f_bavail) * qint64(fs.f_frsize);
        // Two copies of the file and a block to spare.
        if (fs.f_favail == 0 || room < 2 * qint64(bytes) + 64 * 1024)
            return DurableFile::systemError(ENOSPC);
    }
    return DurableFile::systemError(fallback);
}

qint64 modifiedMs(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1;
}

// QSettings takes a file it read before as unchanged while its size and
// modification time (to the millisecond) are: a rewrite of the same size
// within the file system's clock tick would go unseen by later readers.
void markChanged(const QString& path, qint64 oldMs)
{
    if (oldMs < 0 || modifiedMs(path) > oldMs)
        return;
    QFile file(path);
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(QDateTime::fromMSecsSinceEpoch(oldMs + 1),
                         QFileDevice::FileModificationTime);
}
} // namespace

Result<void> IniFile::update(const QString& path, const Change& change)
{
    return update(path, change, DurableFile::Options{});
}

Result<void> IniFile::update(const QString& path, const Change& change,
                             const DurableFile::Options& options)
{
    const QMutexLocker lock(&updateMutex());
    const Result<QByteArray> old = readBytes(path, true);
    if (!old)
        return old.error();
    const qint64 oldMs = modifiedMs(path);

    // The copy is made with the file's own mode, since it may hold secrets.
    DurableFile::Options copyOptions = options;
    copyOptions.sync = false;
    if (!copyOptions.mode) {
        struct stat st = {};
        if (::stat(QFile::encodeName(path).constData(), &st) == 0)
            copyOptions.mode = st.st_mode & 07777;
    }
    Scratch edited{freshName(path, "edit")};
    if (Result<void> copied = DurableFile::write(edited.path, *old, copyOptions); !copied)
        return copied;
    Values meant;
    {
        QSettings settings(edited.path, QSettings::IniFormat);
        change(settings);
        settings.sync();
        if (settings.status() != QSettings::NoError)
            return likelyReason(path, old->size(), EIO);
        meant = valuesOf(settings);
    }
    const Result<QByteArray> bytes = readBytes(edited.path, false);
    if (!bytes)
        return bytes.error();

    Scratch check{freshName(path, "check")};
    if (Result<void> copied = DurableFile::write(check.path, *bytes, copyOptions); !copied)
        return copied;
    {
        const QSettings reread(check.path, QSettings::IniFormat);
        // A copy cut short by a write that failed unseen.
        if (reread.status() != QSettings::NoError || !sameValues(meant, valuesOf(reread)))
            return likelyReason(path, bytes->size(), ENOSPC);
    }
    if (Result<void> written = DurableFile::write(path, *bytes, options); !written)
        return written;
    markChanged(path, oldMs);
    return {};
}
