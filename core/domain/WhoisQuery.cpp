/*
 * Runs one WHOIS exchange as a chain of event-loop callbacks: resolve, connect, send, receive.
 * Each stage starts the next, and every failure, the deadline and the normal end meet in finish(),
 * which sets m_done. The stages check that flag first, so a callback arriving late does nothing.
 * The sent count, the answer and the flag are not reset, so an object serves a single question.
 */
#include "domain/WhoisQuery.h"

#include "fetch/HostResolver.h"

#include <QSocketNotifier>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstring>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Resolving blocks for as long as the name servers take: threads of its own,
// never deleted, so that an exit does not wait for a lookup under way.

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
} // namespace

WhoisQuery::WhoisQuery(QObject* parent) : QObject(parent)
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this,
            [this] { finish(QStringLiteral("WHOIS 服务器没有及时回答")); });
    connect(&m_connector, &TcpConnector::connected, this, &WhoisQuery::connectionReady);
    connect(&m_connector, &TcpConnector::failed, this, [this] {
        finish(QStringLiteral("无法连接 WHOIS 服务器（%1）").arg(m_connector.failureDetail()));
    });
}

WhoisQuery::~WhoisQuery()
{
    // A resolver thread may still be running; resolve() is static and works on its own copies of
    // host and port, so it does not touch this object.
    delete m_resolving;
    closeSocket();
}

void WhoisQuery::start(const QString& server, const QString& name,
                       std::chrono::milliseconds timeout)
{
    QString host = server.trimmed();
    quint16 port = 43;
    const qsizetype colon = host.lastIndexOf(u':');
    // Exactly one colon marks a port: "a.example:4343" gives host "a.example" and port 4343, while
    // a bare "::1" has more and keeps port 43.
    if (colon > 0 && !host.endsWith(u']') && host.count(u':') == 1) {
        bool ok = false;
        port = host.mid(colon + 1).toUShort(&ok);
        host.truncate(colon);
        if (!ok || port == 0) {
            // Queued, so that finished() comes after start() has returned and the caller has had
            // time to connect.
            QMetaObject::invokeMethod(
                this, [this] { finish(QStringLiteral("WHOIS 服务器的端口无效")); },
                Qt::QueuedConnection);
            return;
        }
    }
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    m_question = name.toLatin1() + "\r\n";
    // Started before resolving, so the one timer covers all the stages.
    m_deadline.start(timeout);
    m_resolving = new QFutureWatcher<Resolution>;
    connect(m_resolving, &QFutureWatcherBase::finished, this,
            [this] { resolved(m_resolving->result()); });
    m_resolving->setFuture(
        QtConcurrent::run(HostResolver::pool(), &WhoisQuery::resolve, host.toLatin1(), port));
}

WhoisQuery::Resolution WhoisQuery::resolve(const QByteArray& host, quint16 port)
{
    return HostResolver::resolve(host, port);
}

void WhoisQuery::resolved(const Resolution& resolution)
{
    if (m_done)
        return;
    // This runs within the watcher's own finished signal, so it must not be deleted on the spot.
    m_resolving->deleteLater();
    m_resolving = nullptr;
    if (!resolution.error.isEmpty()) {
        finish(QStringLiteral("找不到 WHOIS 服务器（%1）").arg(resolution.error));
        return;
    }
    m_connector.start(resolution.addresses);
}

void WhoisQuery::connectionReady()
{
    if (m_done)
        return;
    // From here on the socket belongs to this query, and closeSocket() has to close it.
    m_socket = m_connector.takeSocket();
    m_notifier = std::make_unique<QSocketNotifier>(m_socket, QSocketNotifier::Write);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &WhoisQuery::writable);
    writable();
}

void WhoisQuery::writable()
{
    if (m_done)
        return;
    while (m_sent < m_question.size()) {
        // Without MSG_NOSIGNAL a server that has already closed would raise SIGPIPE, which by
        // default ends the program.
        const ssize_t sent = ::send(m_socket, m_question.constData() + m_sent,
                                    size_t(m_question.size() - m_sent), MSG_NOSIGNAL);
        if (sent > 0) {
            m_sent += sent;
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        // The send buffer is full; the write notifier calls again, and m_sent tells where to go
        // on.
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        finish(QStringLiteral("WHOIS 服务器断开了连接（%1）").arg(systemText(errno)));
        return;
    }
    // Replaces the write notifier, which would otherwise keep firing for as long as the socket has
    // room to send.
    m_notifier = std::make_unique<QSocketNotifier>(m_socket, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &WhoisQuery::readable);
}

void WhoisQuery::readable()
{
    if (m_done)
        return;
    // Reads until the socket is drained, the limit is passed or the connection ends; what has come
    // so far waits in m_answer for the next call.
    for (;;) {
        char buffer[16384];
        const ssize_t got = ::recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
            m_answer.append(buffer, got);
            if (m_answer.size() > kMaxAnswer) {
                finish(QStringLiteral("WHOIS 回答过长"));
                return;
            }
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // Closed (or reset after the record): the answer is what came.
        if (m_answer.isEmpty())
            finish(QStringLiteral("WHOIS 服务器没有回答就断开了连接"));
        else
            finish({});
        return;
    }
}

// An empty error means success and hands over m_answer. Timer, connector and socket are shut down
// before the signal goes out, so listeners see a query that is already over.
void WhoisQuery::finish(const QString& error)
{
    if (m_done)
        return;
    m_done = true;
    m_deadline.stop();
    m_connector.cancel();
    closeSocket();
    if (error.isEmpty())
        emit finished(Result<QByteArray>(m_answer));
    else
        emit finished(Result<QByteArray>(Error{ErrorKind::Other, error}));
}

void WhoisQuery::closeSocket()
{
    // The notifier goes before the descriptor it watches is closed, since the system may give that
    // number to another file at once. The -1 makes a second call, from the destructor after
    // finish(), harmless.
    m_notifier.reset();
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
}
