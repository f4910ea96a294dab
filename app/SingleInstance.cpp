#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
const QByteArray kActivate = QByteArrayLiteral("activate\n");
const QByteArray kAcknowledge = QByteArrayLiteral("ok\n");

// Fills `address` for the socket at `path`; false when the path does not fit.
bool socketAddress(const QString& path, sockaddr_un& address)
{
    const QByteArray name = QFile::encodeName(path);
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (name.isEmpty() || size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    return true;
}

// Waits for `events` on `fd` until the deadline; false on time-out or error.
bool waitFor(int fd, short events, const QDeadlineTimer& deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, int(qMax<qint64>(0, deadline.remainingTime())));
        if (n > 0)
            return (p.revents & events) != 0;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

// Only a program of the same user may ask for the window; the socket's mode
// says so already, this holds also where the runtime folder is shared.
bool sameUser(int connection)
{
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
           peer.uid == ::getuid();
}
} // namespace

SingleInstance::SingleInstance(const QString& siteFolder, const QString& runtimeFolder,
                               QObject* parent)
    : QObject(parent), m_siteFolder(siteFolder), m_runtimeFolder(runtimeFolder)
{
    if (m_runtimeFolder.isEmpty())
        m_runtimeFolder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (m_runtimeFolder.isEmpty())
        m_runtimeFolder = QDir::tempPath();
}

SingleInstance::~SingleInstance()
{
    if (m_listener >= 0) {
        delete m_listening;
        ::close(m_listener);
        QFile::remove(serverName());
    }
}

QString SingleInstance::key(const QString& siteFolder)
{
    QString canonical = QFileInfo(siteFolder).canonicalFilePath();
    if (canonical.isEmpty())
        canonical = QDir::cleanPath(QDir(siteFolder).absolutePath());
    const QByteArray hash =
        QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("duvidar-") + QString::fromLatin1(hash);
}

QString SingleInstance::lockFilePath() const
{
    return QDir(m_runtimeFolder).filePath(key(m_siteFolder) + QStringLiteral(".lock"));
}

QString SingleInstance::serverName() const
{
    return QDir(m_runtimeFolder).filePath(key(m_siteFolder) + QStringLiteral(".socket"));
}

SingleInstance::Role SingleInstance::start(int waitMs)
{
    QDir().mkpath(m_runtimeFolder);
    m_lock = std::make_unique<QLockFile>(lockFilePath());
    // A lock whose process is gone is stale whatever its age; a live holder
    // keeps it for as long as it runs.
    m_lock->setStaleLockTime(0);
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        if (m_lock->tryLock(0))
            return listen() ? Role::Primary : Role::Failed;
        if (m_lock->error() != QLockFile::LockFailedError)
            return Role::Failed;
        if (handOver(int(deadline.remainingTime())))
            return Role::HandedOver;
        // The holder may have just taken the lock and not yet opened its
        // socket, or may be ending: try the lock again shortly.
        if (deadline.hasExpired())
            return Role::Failed;
        QThread::msleep(50);
    }
}

bool SingleInstance::listen()
{
    sockaddr_un address;
    if (!socketAddress(serverName(), address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // A socket file left by a killed copy would block the name; the lock
    // held now says no live copy uses it.
    ::unlink(address.sun_path);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(address.sun_path, S_IRUSR | S_IWUSR) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return false;
    }
    m_listener = fd;
    m_listening = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_listening, &QSocketNotifier::activated, this, &SingleInstance::acceptWaiting);
    return true;
}

void SingleInstance::acceptWaiting()
{
    for (;;) {
        const int connection =
            ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0)
            return;
        if (sameUser(connection))
            serve(connection);
        else
            ::close(connection);
    }
}

void SingleInstance::serve(int connection)
{
    // One short line is read as it comes, without blocking the window: a
    // caller that sends nothing, or too much, is simply closed.
    auto* readable = new QSocketNotifier(connection, QSocketNotifier::Read, this);
    auto line = std::make_shared<QByteArray>();
    connect(readable, &QSocketNotifier::activated, this, [this, readable, line, connection] {
        char buffer[64];
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (n > 0)
            line->append(buffer, qsizetype(n));
        const bool whole = line->contains('\n');
        if (!whole && n > 0 && line->size() <= kActivate.size())
            return;
        if (*line == kActivate) {
            // The caller waits for the answer before it ends.
            (void)::send(connection, kAcknowledge.constData(), size_t(kAcknowledge.size()),
                         MSG_NOSIGNAL);
            emit activationRequested();
        }
        readable->setEnabled(false);
        readable->deleteLater();
        ::close(connection);
    });
}

bool SingleInstance::handOver(int waitMs) const
{
    const QDeadlineTimer deadline(qMax(waitMs, 0));
    sockaddr_un address;
    if (!socketAddress(serverName(), address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A local connect completes at once or fails at once (no socket yet, or
    // nobody listening on it).
    bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
              ::send(fd, kActivate.constData(), size_t(kActivate.size()), MSG_NOSIGNAL) ==
                  ssize_t(kActivate.size());
    QByteArray answer;
    while (ok && !answer.contains('\n') && answer.size() <= kAcknowledge.size()) {
        char buffer[16];
        ok = waitFor(fd, POLLIN, deadline);
        const ssize_t n = ok ? ::recv(fd, buffer, sizeof buffer, 0) : -1;
        if (n > 0)
            answer.append(buffer, qsizetype(n));
        else if (!(n < 0 && errno == EINTR))
            ok = false;
    }
    ::close(fd);
    return answer == kAcknowledge;
}
