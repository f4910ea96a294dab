/*
 * Gives tests a disk that really runs out of room, by mounting a size-limited tmpfs over a
 * temporary folder. The constructor records whether the mount worked, and the methods that change
 * the disk rely on it. fill() uses up space and useUpFiles() inodes; empty() undoes both by
 * deleting their files.
 */
#include "SmallDisk.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {
const QString kFiller = QStringLiteral(".filler");
}

SmallDisk::SmallDisk(qint64 bytes, int files)
{
    if (!m_dir.isValid()) {
        m_reason = QStringLiteral("no temporary folder");
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(bytes) +
                               ",nr_inodes=" + QByteArray::number(files) + ",mode=0755";
    if (::mount("duvidar-test", QFile::encodeName(m_dir.path()).constData(), "tmpfs",
                MS_NOSUID | MS_NODEV, options.constData()) != 0) {
        m_reason = QStringLiteral("cannot mount a small tmpfs (%1); run the test as root to see a "
                                  "full disk")
                       .arg(qt_error_string(errno));
        return;
    }
    m_mounted = true;
}

SmallDisk::~SmallDisk()
{
    // This runs before m_dir removes its folder, which cannot go while it is a mount point;
    // MNT_DETACH works even with files still open there.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}

QString SmallDisk::filePath(const QString& name) const
{
    return QDir(path()).filePath(name);
}

bool SmallDisk::fill(qint64 freeBytes)
{
    const QByteArray name = QFile::encodeName(filePath(kFiller));
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(kPage, 'f');
    bool full = false;
    while (!full) {
        const ssize_t n = ::write(fd, block.constData(), size_t(block.size()));
        if (n < 0 && errno == ENOSPC)
            full = true;
        else if (n <= 0)
            break;
        else if (n < block.size())
            full = true;
    }
    // O_APPEND lets a repeated fill() grow an existing filler, so the size is taken from the
    // file's end.
    off_t size = ::lseek(fd, 0, SEEK_END);
    bool ok = full;
    if (ok && freeBytes > 0) {
        // Rounds up to pages: for 5000 bytes, 2 pages are freed, and a 262144-byte filler is cut
        // to 253952.
        const off_t pages = (freeBytes + kPage - 1) / kPage;
        // Whole pages, so that what is left is exactly that.
        size = (size / kPage) * kPage - pages * kPage;
        ok = size >= 0 && ::ftruncate(fd, size) == 0;
    }
    ::close(fd);
    return ok;
}

bool SmallDisk::useUpFiles()
{
    for (int i = 0;; ++i) {
        const QByteArray name = QFile::encodeName(filePath(QStringLiteral(".inode-%1").arg(i)));
        // O_EXCL makes each turn take a new inode; a name left by an earlier call fails with
        // EEXIST, giving false.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return errno == ENOSPC;
        ::close(fd);
    }
}

bool SmallDisk::makeReadOnly()
{
    return ::mount("duvidar-test", QFile::encodeName(m_dir.path()).constData(), "tmpfs",
                   MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
}

void SmallDisk::empty()
{
    QDir dir(path());
    // The names start with a dot, so they are listed only with QDir::Hidden.
    const QStringList names = dir.entryList({QStringLiteral(".filler"), QStringLiteral(".inode-*")},
                                            QDir::Files | QDir::Hidden);
    for (const QString& name : names)
        dir.remove(name);
}
