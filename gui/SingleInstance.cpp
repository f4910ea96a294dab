/*
 * Lets one copy of the program run per site folder and has later copies wake the first. start()
 * tries a lock file: the copy that gets it opens a local socket through listen(), while another
 * sends a request through handOver() and waits for the reply. Lock and socket names both come from
 * key(), so copies meet only if they agree on site folder and runtime folder. The lock belongs to
 * this object, which must therefore live as long as the copy is to count as the first.
 */
#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

namespace {
// Both messages end in a newline because each side waits for a whole line before reading.
const QByteArray kActivate = QByteArrayLiteral("activate\n");
const QByteArray kAcknowledge = QByteArrayLiteral("ok\n");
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
    if (m_server)
        m_server->close();
}

QString SingleInstance::key(const QString& siteFolder)
{
    // The canonical path gives one key for different spellings of a folder and for links to it. It
    // is empty for a folder that does not exist, hence the fallback to the absolute path.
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
        // Errors other than a held lock, such as a folder that cannot be written, are not retried.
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
    // start() calls this only with the lock held, so a socket file found here is not that of a
    // running holder.
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a killed copy would block the name.
    QLocalServer::removeServer(serverName());
    if (!m_server->listen(serverName()))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // A line may arrive in pieces; the rest triggers readyRead again.
                if (!socket->canReadLine())
                    return;
                if (socket->readLine() == kActivate) {
                    socket->write(kAcknowledge);
                    // Flushed before the signal, so that slow receivers do not hold up the reply
                    // while the other copy's time runs out.
                    socket->flush();
                    emit activationRequested();
                }
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

bool SingleInstance::handOver(int waitMs) const
{
    // One deadline covers all the steps below, each getting what the earlier ones left. A waitMs
    // of -1 would mean no limit, so it is raised to 0.
    const QDeadlineTimer deadline(qMax(waitMs, 0));
    QLocalSocket socket;
    socket.connectToServer(serverName());
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;
    socket.write(kActivate);
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    return socket.readLine() == kAcknowledge;
}
