/*
 * Checks one TCP port as a chain of event-loop callbacks: start() parses the address and has the
 * host resolved, resolved() hands the addresses to the connector, connectionReady() takes over the
 * socket, and readable() gathers the server's first bytes when there is something to judge. One
 * deadline runs beside the whole chain. Success, failure and time-out all end in finish(), which
 * sets m_done, releases what is still open, fills in the result and emits it. Handlers that may
 * fire late look at m_done first, so a check ends once.
 */
#include "fetch/PortProbe.h"

#include "fetch/FailureWording.h"
#include "fetch/HostResolver.h"

#include <QSocketNotifier>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using Verdict = PortProbeResult::Verdict;

namespace {

// A ready-made socket address as raw bytes, the form in which the connector takes its endpoints;
// port and address are in network byte order.
QByteArray loopback4(quint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return QByteArray(reinterpret_cast<const char*>(&a), sizeof a);
}

QByteArray loopback6(quint16 port)
{
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    a.sin6_addr = in6addr_loopback;
    return QByteArray(reinterpret_cast<const char*>(&a), sizeof a);
}

// What the server sent, for the tip: its first line at most, control
// characters shown as dots, so a binary greeting cannot garble the table.
QString shownExcerpt(const QByteArray& received)
{
    // The limit is in bytes, before decoding: 120 bytes may be only 40 Chinese characters. A
    // character split at the limit decodes to a replacement character, which is shown as a dot
    // below.
    QString text = QString::fromUtf8(received.left(120));
    const qsizetype lineEnd = text.indexOf(u'\n');
    const bool cut = lineEnd >= 0 || received.size() > 120;
    if (lineEnd >= 0)
        text.truncate(lineEnd);
    // The carriage return of a CRLF line end goes before the loop, which would otherwise show it
    // as a dot: "220 ready\r\n250 ok" becomes "220 ready…".
    while (text.endsWith(u'\r'))
        text.chop(1);
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control || c == QChar::ReplacementCharacter)
            c = u'.';
        // A tip that looks like HTML is shown as HTML: no angle brackets.
        else if (c == u'<')
            c = u'＜';
        else if (c == u'>')
            c = u'＞';
    }
    if (text.size() > 60)
        text = text.left(60);
    return cut || text.size() == 60 ? text + QStringLiteral("…") : text;
}

} // namespace

PortProbe::PortProbe(QObject* parent) : QObject(parent)
{
    // Lets the result be carried by queued connections, which have to copy their arguments.
    qRegisterMetaType<PortProbeResult>();
    m_deadline.setSingleShot(true);
    // A time-out never ends a check early, as a coarse timer may.
    m_deadline.setTimerType(Qt::PreciseTimer);
    connect(&m_deadline, &QTimer::timeout, this, &PortProbe::timedOut);
    // Runs for each address tried and overwrites the one before, so after a success connectedTo
    // names the address that answered.
    connect(&m_connector, &TcpConnector::trying, this, [this](const QByteArray& endpoint) {
        emit stateChanged(ConnectionState::ConnectingToHost);
        m_result.connectedTo = TcpConnector::endpointText(endpoint);
    });
    connect(&m_connector, &TcpConnector::connected, this, &PortProbe::connectionReady);
    connect(&m_connector, &TcpConnector::failed, this, &PortProbe::connectFailed);
}

PortProbe::~PortProbe()
{
    // A lookup under way finishes on its own thread; its watcher goes, so
    // nothing of it comes back.
    delete m_resolving;
    closeSocket();
}

double PortProbe::elapsedMs() const
{
    return double(m_clock.nsecsElapsed()) / 1e6;
}

void PortProbe::start(const QString& address, std::chrono::milliseconds timeout,
                      const QString& keyword)
{
    // A second call is ignored: the clock, the result and the done flag serve one check only.
    if (m_started)
        return;
    m_started = true;
    m_clock.start();
    m_timeout = timeout;
    m_keyword = keyword.toUtf8();
    const Result<PortAddress> parsed = PortAddress::parse(address);
    if (!parsed.ok()) {
        // Told from the event loop, as every other end is.
        QMetaObject::invokeMethod(
            this, [this, why = parsed.error().text] { finish(Verdict::BadAddress, why); },
            Qt::QueuedConnection);
        return;
    }
    m_address = *parsed;
    // Started before the lookup, so a slow resolver uses up the same time as connecting and
    // reading.
    m_deadline.start(timeout);
    emit stateChanged(ConnectionState::Connecting);

    // A literal address and the loopback names need no resolver; libcurl,
    // which checks pages, sends every *.localhost name to the loopback
    // address too, so a site reads the same in both kinds.
    const QByteArray host = m_address.host;
    const quint16 port = m_address.port;
    if (host == "localhost" || host.endsWith(".localhost")) {
        // IPv6 comes first and IPv4 second, so a service listening on only one of them can still
        // be reached. The result is queued, so resolved() runs after start() has returned, as it
        // does for a real lookup.
        const Resolution loopback{{loopback6(port), loopback4(port)}, {}};
        QMetaObject::invokeMethod(
            this, [this, loopback] { resolved(loopback); }, Qt::QueuedConnection);
        return;
    }
    m_resolving = new QFutureWatcher<Resolution>;
    // Connected before setFuture(), so that a lookup which finishes at once is not missed.
    connect(m_resolving, &QFutureWatcherBase::finished, this,
            [this] { resolved(m_resolving->result()); });
    // The worker runs a static function on its own copies of host and port and never touches the
    // probe, which may therefore be deleted while the lookup is still running.
    m_resolving->setFuture(
        QtConcurrent::run(HostResolver::pool(), &PortProbe::resolve, host, port));
}

PortProbe::Resolution PortProbe::resolve(const QByteArray& host, quint16 port)
{
    return HostResolver::resolve(host, port);
}

// Reached from the watcher or from the queued loopback call; in the second case there is no
// watcher to drop.
void PortProbe::resolved(const Resolution& resolution)
{
    if (m_done)
        return;
    if (m_resolving) {
        // deleteLater() and not delete, as this may be running inside the watcher's own finished
        // signal.
        m_resolving->deleteLater();
        m_resolving = nullptr;
    }
    // Taken before the error is looked at, so a failed lookup has its time recorded too.
    m_result.nameLookupMs = elapsedMs();
    if (!resolution.error.isEmpty()) {
        finish(Verdict::HostNotFound, resolution.error);
        return;
    }
    emit stateChanged(ConnectionState::HostResolved);
    // Tries the host's addresses in the resolver's order until one connects;
    // the time-out covers them all.
    m_connector.start(resolution.addresses);
}

void PortProbe::connectFailed()
{
    // Refused means that the port is closed; any other failure to connect counts as unreachable.
    finish(m_connector.refused() ? Verdict::Refused : Verdict::Unreachable,
           m_connector.failureDetail());
}

void PortProbe::connectionReady()
{
    if (m_done)
        return;
    // From here on the probe owns the descriptor, and closeSocket() is what closes it.
    m_socket = m_connector.takeSocket();
    m_result.connectMs = elapsedMs();
    m_connected = true;
    emit stateChanged(ConnectionState::Connected);
    // With neither a keyword nor a judge of the words, the connection itself is the answer and
    // nothing is read.
    if (m_keyword.isEmpty() && !m_enough) {
        finish(Verdict::Open);
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_socket, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &PortProbe::readable);
}

// Drains what has arrived, then judges all of it. With no verdict yet it simply returns, and the
// notifier calls again when more comes or the server closes.
void PortProbe::readable()
{
    if (m_done)
        return;
    bool closed = false;
    while (m_result.received.size() < kMaxRead) {
        char buffer[kMaxRead];
        // Asks for no more than is still missing, so received never passes kMaxRead: after 4000
        // bytes there is room for 96.
        const qsizetype room = kMaxRead - m_result.received.size();
        // MSG_DONTWAIT keeps the loop from blocking once the socket is drained; recv() then fails
        // with EAGAIN and the loop ends with closed still false.
        const ssize_t got = ::recv(m_socket, buffer, size_t(room), MSG_DONTWAIT);
        if (got > 0) {
            if (m_result.received.isEmpty()) {
                m_result.firstByteMs = elapsedMs();
                emit stateChanged(ConnectionState::ReceivingResponse);
            }
            m_result.received.append(buffer, got);
            continue;
        }
        if (got == 0) {
            closed = true;
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            // A reset after some words ends the reading like a close.
            closed = true;
        }
        break;
    }
    // Each time the whole of what came, so a keyword split across two
    // packets is found.
    if (m_enough ? m_enough(m_result.received) : m_result.received.contains(m_keyword)) {
        finish(m_keyword.isEmpty() ? Verdict::Open : Verdict::KeywordFound);
        return;
    }
    // No more will be read, so the check ends now and does not wait for the deadline. Nothing
    // received can only mean a close here, since a full buffer is not empty.
    if (m_result.received.size() >= kMaxRead || closed)
        finish(m_result.received.isEmpty() ? Verdict::ClosedSilently : Verdict::KeywordMissing);
}

void PortProbe::timedOut()
{
    if (m_done)
        return;
    // The same deadline means different things by phase: no connection yet, connected to a silent
    // server, or words that came but did not satisfy the check.
    if (m_connected)
        finish(m_result.received.isEmpty() ? Verdict::NothingReceived : Verdict::KeywordMissing);
    else
        finish(Verdict::ConnectTimeout);
}

void PortProbe::finish(Verdict verdict, const QString& detail)
{
    if (m_done)
        return;
    // Set before anything is released or emitted, so a call that arrives during the rest of this
    // function returns at once.
    m_done = true;
    m_deadline.stop();
    m_connector.cancel();
    closeSocket();
    if (m_resolving) {
        m_resolving->deleteLater();
        m_resolving = nullptr;
    }
    m_result.totalMs = elapsedMs();
    m_result.verdict = verdict;
    // Rounded up to whole seconds for the messages: 1500 ms reads as 2, and 1 ms as 1 rather than
    // 0.
    const qint64 seconds = (m_timeout.count() + 999) / 1000;
    switch (verdict) {
    case Verdict::Open:
    case Verdict::KeywordFound:
        m_result.failure = FetchFailure::None;
        break;
    case Verdict::KeywordMissing:
        // The server was reached and answered or closed, so this is not a fetch failure; the
        // verdict and the reason carry the fault.
        m_result.failure = FetchFailure::None;
        m_result.reason = QStringLiteral("收到的内容中没有关键词（收到：%1）")
                              .arg(shownExcerpt(m_result.received));
        break;
    case Verdict::ClosedSilently:
        m_result.failure = FetchFailure::None;
        m_result.reason = QStringLiteral("没有收到服务器发来的内容：连接已被服务器关闭");
        break;
    case Verdict::NothingReceived:
        m_result.failure = FetchFailure::Timeout;
        m_result.reason =
            QStringLiteral("没有收到服务器发来的内容：已连接，但 %1 秒内服务器没有发送任何内容")
                .arg(seconds);
        break;
    case Verdict::Refused:
        m_result.failure = FetchFailure::Refused;
        m_result.reason = FailureWording::reason(
            QStringLiteral("拒绝连接：端口 %1 没有开放").arg(m_address.port), detail);
        break;
    case Verdict::Unreachable:
        m_result.failure = FetchFailure::Refused;
        m_result.reason = FailureWording::reason(QStringLiteral("无法连接到服务器"), detail);
        break;
    case Verdict::ConnectTimeout:
        m_result.failure = FetchFailure::Timeout;
        m_result.reason = QStringLiteral("连接超时：%1 秒内没有连接上服务器").arg(seconds);
        break;
    case Verdict::HostNotFound:
        m_result.failure = FetchFailure::HostNotFound;
        m_result.reason = FailureWording::reason(
            QStringLiteral("找不到主机“%1”").arg(QString::fromLatin1(m_address.host)), detail);
        break;
    case Verdict::BadAddress:
        m_result.failure = FetchFailure::BadAddress;
        m_result.reason = detail;
        break;
    }
    // A fault also counts as Completed, because the exchange with the server took place; only the
    // other verdicts are told as Failed.
    emit stateChanged(m_result.succeeded() || m_result.isFault() ? ConnectionState::Completed
                                                                 : ConnectionState::Failed);
    // Comes last, when the result is complete and the socket is already closed.
    emit finished(m_result);
}

void PortProbe::closeSocket()
{
    // The notifier before its socket, as Qt asks.
    m_notifier.reset();
    if (m_socket >= 0) {
        ::close(m_socket);
        // Marks the socket as gone, so the destructor's call after finish() does not close a
        // descriptor number that may since belong to something else.
        m_socket = -1;
    }
}
