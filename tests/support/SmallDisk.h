#pragma once

#include <QString>
#include <QTemporaryDir>

// A real full disk for a test: a small tmpfs mounted on a temporary folder
// (which needs an administrator's rights; tests QSKIP when the mount is
// refused), that fill() then fills up to the last few pages.
class SmallDisk
{
public:
    static constexpr qint64 kPage = 4096;

    // Mounts `bytes` of tmpfs with room for `files` files; check mounted().
    explicit SmallDisk(qint64 bytes = 256 * 1024, int files = 64);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    // Why the mount failed, for the skip message.
    QString reason() const { return m_reason; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const;

    // Fills the disk with a file of its own so that only `freeBytes` (whole
    // pages) are left; 0 leaves nothing.
    bool fill(qint64 freeBytes = 0);
    // Makes files until no inode is left: a new file cannot be made, while
    // those there can still be read.
    bool useUpFiles();
    // Gives the room back.
    void empty();
    // Makes the disk read-only (EROFS for every change).
    bool makeReadOnly();

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_reason;
};
