#include "DurableFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Closes the descriptor and removes the half-made file on every way out but
// the one that renamed it.
struct TempFile
{
    int fd = -1;
    QByteArray path;
    bool renamed = false;

    ~TempFile()
    {
        if (fd >= 0)
            ::close(fd);
        if (!renamed && !path.isEmpty())
            ::unlink(path.constData());
    }
};

void syncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // The new file is whole under its name either way; a folder whose file
    // system cannot sync it (EINVAL) keeps the rename in memory until the
    // system writes it, which is all it can do.
    ::fsync(fd);
    ::close(fd);
}
} // namespace

ErrorKind DurableFile::errorKind(int errnoValue)
{
    switch (errnoValue) {
    case 0:
        return ErrorKind::None;
    case EACCES:
    case EPERM:
        return ErrorKind::PermissionDenied;
    case EROFS:
        return ErrorKind::ReadOnlyFileSystem;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return ErrorKind::DiskFull;
    case ENOENT:
    case ENOTDIR:
        return ErrorKind::NotFound;
    case EISDIR:
        return ErrorKind::IsFolder;
    default:
        return ErrorKind::Other;
    }
}

Error DurableFile::systemError(int errnoValue)
{
    return Error{errorKind(errnoValue), qt_error_string(errnoValue)};
}

Result<void> DurableFile::write(const QString& path, QByteArrayView bytes)
{
    return write(path, bytes, Options{});
}

Result<void> DurableFile::write(const QString& path, QByteArrayView bytes, const Options& options)
{
    // A link is followed, so that the file it names is replaced, not the link.
    QString target = path;
    const QFileInfo link(path);
    if (link.isSymLink()) {
        const QString resolved = link.canonicalFilePath();
        if (!resolved.isEmpty())
            target = resolved;
    }
    const QFileInfo info(target);
    if (info.isDir())
        return systemError(EISDIR);
    const QByteArray targetName = QFile::encodeName(target);
    const QByteArray folder = QFile::encodeName(info.absolutePath());

    struct stat old = {};
    const bool replacing = ::stat(targetName.constData(), &old) == 0;
    std::optional<unsigned> mode = options.mode;
    if (!mode && replacing)
        mode = old.st_mode & 07777;

    // Made as open() makes a file, so that a new one gets the umask's mode
    // (reading the umask would change it for every thread meanwhile).
    TempFile temp;
    const QByteArray stem = folder + "/." + QFile::encodeName(info.fileName()) + ".new-";
    for (int attempt = 0; temp.fd < 0; ++attempt) {
        const QByteArray name =
            stem + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        temp.fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (temp.fd >= 0)
            temp.path = name;
        else if (errno != EEXIST || attempt == 100)
            return systemError(errno);
    }
    if (mode && ::fchmod(temp.fd, *mode) != 0)
        return systemError(errno);
    // An administrator's run replacing someone else's file leaves it theirs.
    if (replacing && ::geteuid() == 0 && (old.st_uid != 0 || old.st_gid != 0))
        (void)::fchown(temp.fd, old.st_uid, old.st_gid);

    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(temp.fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return systemError(errno);
        }
        if (n == 0) // nothing written and no reason given: what a full disk does
            return systemError(ENOSPC);
        data += n;
        left -= n;
    }
    // A file system that allocates late reports a full disk only here.
    if (options.sync && ::fsync(temp.fd) != 0)
        return systemError(errno);
    const int fd = temp.fd;
    temp.fd = -1;
    if (::close(fd) != 0)
        return systemError(errno);
    if (::rename(temp.path.constData(), targetName.constData()) != 0)
        return systemError(errno);
    temp.renamed = true;
    if (options.sync)
        syncFolder(folder);
    return {};
}
