#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;

// A TCP connection made without waiting: a non-blocking POSIX socket to each
// of a host's addresses in the resolver's order until one takes it, the
// event loop watching the socket for the outcome. The port check and the
// WHOIS question both connect this way. Ends with one connected() or one
// failed(); deleting the connector gives up and closes its socket.
class TcpConnector : public QObject
{
    Q_OBJECT
public:
    explicit TcpConnector(QObject* parent = nullptr);
    ~TcpConnector() override;

    // `endpoints` are sockaddr_in or sockaddr_in6, as HostResolver gives them.
    void start(const QList<QByteArray>& endpoints);
    // Stops trying and closes the socket not taken; nothing is told after.
    void cancel();
    // The connected socket, the caller's to close from now on.
    int takeSocket();

    // Why no address took the connection, once failed() came: a refusal by
    // any address is the one told, since that port is then closed.
    bool refused() const { return m_refused; }
    QString failureDetail() const { return m_detail; }

    // "127.0.0.1:22", "[::1]:22".
    static QString endpointText(const QByteArray& endpoint);

signals:
    // A connection to `endpoint` is being tried.
    void trying(const QByteArray& endpoint);
    void connected();
    void failed();

private:
    void tryNext();
    void ready();
    void note(int error);
    void closeSocket();

    QList<QByteArray> m_endpoints;
    qsizetype m_next = 0;
    int m_socket = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_refused = false;
    QString m_detail;
    bool m_active = false;
};
