/*
 * Tries a list of addresses one after another, holding at most one socket at a time. start()
 * resets the state and tryNext() opens the next socket; the outcome comes back through ready(),
 * which either reports the connection or queues tryNext() again. m_active is what keeps the chain
 * going, and cancel() clears it. After connected() the socket still belongs to the connector until
 * takeSocket() is called.
 */
#include "fetch/TcpConnector.h"

#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
} // namespace

TcpConnector::TcpConnector(QObject* parent) : QObject(parent) {}

TcpConnector::~TcpConnector()
{
    closeSocket();
}

QString TcpConnector::endpointText(const QByteArray& endpoint)
{
    const auto* any = reinterpret_cast<const sockaddr*>(endpoint.constData());
    char text[INET6_ADDRSTRLEN] = {};
    if (any->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(any);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        return QStringLiteral("[%1]:%2").arg(QLatin1String(text)).arg(ntohs(v6->sin6_port));
    }
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(any);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    return QStringLiteral("%1:%2").arg(QLatin1String(text)).arg(ntohs(v4->sin_port));
}

void TcpConnector::start(const QList<QByteArray>& endpoints)
{
    m_endpoints = endpoints;
    m_next = 0;
    m_refused = false;
    m_detail.clear();
    m_active = true;
    tryNext();
}

void TcpConnector::cancel()
{
    m_active = false;
    closeSocket();
}

int TcpConnector::takeSocket()
{
    // The notifier must stop watching before the socket changes hands. Leaving -1 behind keeps
    // closeSocket() and the destructor from closing the caller's socket.
    m_notifier.reset();
    return std::exchange(m_socket, -1);
}

// A refusal from any address is the one to tell: that port is closed.
void TcpConnector::note(int error)
{
    // Until a refusal comes, each later error replaces the one before; after it nothing does.
    // Unreachable, refused, unreachable therefore tells the refusal.
    if (m_detail.isEmpty() || !m_refused) {
        m_refused = error == ECONNREFUSED;
        m_detail = systemText(error);
    }
}

// The time-out that covers all the addresses is the caller's.
void TcpConnector::tryNext()
{
    // Listeners run inside this loop and may delete the connector, which only a guarded pointer
    // can tell afterwards.
    const QPointer<TcpConnector> self(this);
    while (m_active) {
        closeSocket();
        if (m_next >= m_endpoints.size()) {
            m_active = false;
            emit failed();
            return;
        }
        const QByteArray endpoint = m_endpoints.at(m_next++);
        const auto* address = reinterpret_cast<const sockaddr*>(endpoint.constData());
        m_socket = ::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_socket < 0) {
            // A socket that could not be made says little about the host, so it never replaces an
            // earlier address's error.
            if (m_detail.isEmpty())
                m_detail = systemText(errno);
            continue;
        }
        emit trying(endpoint);
        // A listener may have deleted the connector or called cancel(), which closed the socket.
        if (!self || !m_active)
            return;
        if (::connect(m_socket, address, socklen_t(endpoint.size())) == 0) {
            // Loopback may connect at once; the rest still runs from the loop.
            QMetaObject::invokeMethod(this, &TcpConnector::ready, Qt::QueuedConnection);
            return;
        }
        if (errno == EINPROGRESS) {
            m_notifier = std::make_unique<QSocketNotifier>(m_socket, QSocketNotifier::Write);
            connect(m_notifier.get(), &QSocketNotifier::activated, this, &TcpConnector::ready);
            return;
        }
        note(errno);
    }
}

void TcpConnector::ready()
{
    // A queued call can still arrive after cancel().
    if (!m_active || m_socket < 0)
        return;
    int error = 0;
    socklen_t length = sizeof error;
    // A writable socket only means that the attempt has ended; SO_ERROR tells how, with 0 for a
    // connection.
    if (::getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    m_notifier.reset();
    if (error != 0) {
        note(error);
        QMetaObject::invokeMethod(this, &TcpConnector::tryNext, Qt::QueuedConnection);
        return;
    }
    m_active = false;
    // Nothing may follow the signal, since a listener may delete the connector.
    emit connected();
}

void TcpConnector::closeSocket()
{
    // The notifier before its socket, as Qt asks.
    m_notifier.reset();
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
}
