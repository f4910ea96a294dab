#pragma once

#include "fetch/ConnectionState.h"
#include "fetch/FetchResult.h"
#include "fetch/HostResolver.h"
#include "fetch/PortAddress.h"
#include "fetch/TcpConnector.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

class QSocketNotifier;

// What one port check came to.
struct PortProbeResult
{
    enum class Verdict
    {
        Open,            // connected, and no keyword was asked for
        KeywordFound,    // the server's first words hold the keyword
        KeywordMissing,  // the server sent something, without the keyword
        ClosedSilently,  // the server closed the connection without a word
        NothingReceived, // connected, but the server said nothing within the time-out
        Refused,         // the port is closed: the connection was refused
        Unreachable,     // no route to the host, or another failure to connect
        ConnectTimeout,  // no connection within the time-out
        HostNotFound,    // the name is unknown
        BadAddress,      // not an address of a port check
    };

    Verdict verdict = Verdict::BadAddress;
    // For the table, the history, the alerts and the metrics.
    FetchFailure failure = FetchFailure::BadAddress;
    // What went wrong in Chinese, the system's detail in parentheses; for
    // KeywordMissing what came, shortened; empty on success.
    QString reason;
    // What the server sent first, at most kMaxRead bytes.
    QByteArray received;
    // The address connected to ("127.0.0.1:22", "[::1]:22"), when it connected.
    QString connectedTo;
    // In milliseconds from the start; 0 for a phase never reached.
    double nameLookupMs = 0;
    double connectMs = 0;
    double firstByteMs = 0;
    double totalMs = 0;

    bool succeeded() const { return verdict == Verdict::Open || verdict == Verdict::KeywordFound; }
    // The server answered, only not as it should: "故障" rather than an error.
    bool isFault() const
    {
        return verdict == Verdict::KeywordMissing || verdict == Verdict::ClosedSilently;
    }
};

// Checks a server's port without waiting: resolves the host on a thread of
// its own, connects with a non-blocking socket that the event loop watches,
// and when a keyword is given reads what the server sends first until the
// keyword shows, the server closes, kMaxRead bytes came, or the time-out,
// which covers the whole check. Nothing is sent. Ends with exactly one
// finished(), always from the event loop; deleting the probe gives the
// check up and reports nothing.
//
// Plain POSIX sockets rather than libcurl: the check is a connection and a
// first read, which curl only wraps, and the socket's own error tells a
// closed port (拒绝连接) from an unreachable host, which curl's does not.
class PortProbe : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype kMaxRead = 4096;

    explicit PortProbe(QObject* parent = nullptr);
    ~PortProbe() override;

    // Once per probe. `address` is a "tcp://host:port" address as typed.
    void start(const QString& address, std::chrono::milliseconds timeout, const QString& keyword);
    // Before start(): the server's words are read, keyword or not, until
    // `enough` says they can be judged (instead of until the keyword shows).
    // The verdict is then KeywordFound (Open without a keyword) once it
    // does, and KeywordMissing for words that never did.
    void setEnough(std::function<bool(const QByteArray& received)> enough)
    {
        m_enough = std::move(enough);
    }

signals:
    void stateChanged(ConnectionState state);
    void finished(const PortProbeResult& result);

private:
    using Resolution = HostAddresses;
    static Resolution resolve(const QByteArray& host, quint16 port);

    void resolved(const Resolution& resolution);
    void connectionReady();
    void connectFailed();
    void readable();
    void timedOut();
    void finish(PortProbeResult::Verdict verdict, const QString& detail = {});
    void closeSocket();
    double elapsedMs() const;

    PortAddress m_address;
    QByteArray m_keyword;
    std::function<bool(const QByteArray&)> m_enough;
    std::chrono::milliseconds m_timeout{0};
    QElapsedTimer m_clock;
    QTimer m_deadline;
    QFutureWatcher<Resolution>* m_resolving = nullptr;
    TcpConnector m_connector;
    int m_socket = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    PortProbeResult m_result;
    bool m_started = false;
    bool m_connected = false;
    bool m_done = false;
};

Q_DECLARE_METATYPE(PortProbeResult)
