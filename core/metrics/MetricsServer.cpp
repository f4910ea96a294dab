/*
 * Answers HTTP requests for the metrics page through libmicrohttpd, which is loaded at run time.
 * start() opens the daemon, whose callbacks get the server as their argument, and then a second
 * thread that cuts overdue requests. The callbacks keep m_open in step with the library's live
 * connections, and that thread scans it under m_openMutex; m_mutex guards only what is served.
 * stop() ends the thread and then the daemon, and both start() and the destructor go through it.
 */
#include "metrics/MetricsServer.h"

#include "LibraryFunction.h"
#include "metrics/MetricsPage.h"

#include <QLibrary>

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {
constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";

// libmicrohttpd is loaded when the page is first served, not at start-up:
// with it comes GnuTLS, whose set-up costs every start some milliseconds
// though most operators never turn the page on.
struct Mhd
{
    decltype(&MHD_start_daemon) start_daemon = nullptr;
    decltype(&MHD_stop_daemon) stop_daemon = nullptr;
    decltype(&MHD_get_daemon_info) get_daemon_info = nullptr;
    decltype(&MHD_create_response_from_buffer) create_response_from_buffer = nullptr;
    decltype(&MHD_add_response_header) add_response_header = nullptr;
    decltype(&MHD_queue_response) queue_response = nullptr;
    decltype(&MHD_destroy_response) destroy_response = nullptr;
    decltype(&MHD_get_connection_info) get_connection_info = nullptr;
};

// The loaded library, or null with the reason in `error`.
const Mhd* mhd(QString* error = nullptr)
{
    static QString loadError;
    // The static runs the load once, on the first call. A failure is kept as well, so later calls
    // give the same null and the same reason.
    static const Mhd* loaded = []() -> const Mhd* {
        // libmicrohttpd.so.12: the interface the headers this is built with describe.
        static QLibrary library(QStringLiteral("microhttpd"), 12);
        static Mhd m;
        const bool all =
            library.load() && resolveFunction(library, m.start_daemon, "MHD_start_daemon") &&
            resolveFunction(library, m.stop_daemon, "MHD_stop_daemon") &&
            resolveFunction(library, m.get_daemon_info, "MHD_get_daemon_info") &&
            resolveFunction(library, m.create_response_from_buffer,
                            "MHD_create_response_from_buffer") &&
            resolveFunction(library, m.add_response_header, "MHD_add_response_header") &&
            resolveFunction(library, m.queue_response, "MHD_queue_response") &&
            resolveFunction(library, m.destroy_response, "MHD_destroy_response") &&
            resolveFunction(library, m.get_connection_info, "MHD_get_connection_info");
        if (!all) {
            loadError = library.errorString();
            return nullptr;
        }
        return &m;
    }();
    if (!loaded && error)
        *error = loadError;
    return loaded;
}

// mhd() is not null here: only a running daemon leads to this call, and start() makes none without
// the library. The body is copied because the caller's QByteArray may be gone before the library
// sends it.
MHD_Result reply(MHD_Connection* connection, unsigned int status, const QByteArray& body,
                 const char* contentType)
{
    const Mhd* m = mhd();
    MHD_Response* response =
        m->create_response_from_buffer(static_cast<size_t>(body.size()),
                                       const_cast<char*>(body.constData()), MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    m->add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, contentType);
    if (status == MHD_HTTP_METHOD_NOT_ALLOWED)
        m->add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    const MHD_Result result = m->queue_response(connection, status, response);
    // The queued response holds a reference of its own; this gives up the one held here.
    m->destroy_response(response);
    return result;
}

// Runs on the library's thread. The path is tested before the method, so a POST to another path
// gets 404 and a POST to /metrics 405. HEAD gets the same response as GET, and the library leaves
// the body out.
MHD_Result answer(void* cls, MHD_Connection* connection, const char* url, const char* method,
                  const char* /*version*/, const char* /*uploadData*/, size_t* uploadDataSize,
                  void** /*state*/)
{
    const auto* server = static_cast<const MetricsServer*>(cls);
    // A body sent along is not read: nothing here takes one.
    if (uploadDataSize)
        *uploadDataSize = 0;
    if (std::strcmp(url, "/metrics") != 0)
        return reply(connection, MHD_HTTP_NOT_FOUND, "not found\n", "text/plain; charset=utf-8");
    if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 &&
        std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0)
        return reply(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "method not allowed\n",
                     "text/plain; charset=utf-8");
    return reply(connection, MHD_HTTP_OK, server->page(), kContentType);
}
void connectionNotice(void* cls, MHD_Connection* connection, void** /*socketState*/,
                      MHD_ConnectionNotificationCode code)
{
    auto* server = static_cast<MetricsServer*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        const MHD_ConnectionInfo* info =
            mhd()->get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        // -1 stands for an unknown socket, which watch() passes over, leaving that connection to
        // the library's idle timeout.
        server->connectionStarted(connection, info ? info->connect_fd : -1);
    } else {
        server->connectionClosed(connection);
    }
}

void requestCompleted(void* cls, MHD_Connection* connection, void** /*state*/,
                      MHD_RequestTerminationCode /*code*/)
{
    static_cast<MetricsServer*>(cls)->requestEnded(connection);
}
} // namespace

MetricsServer::~MetricsServer()
{
    stop();
}

void MetricsServer::connectionStarted(MHD_Connection* connection, int socket)
{
    const std::lock_guard lock(m_openMutex);
    m_open[connection] = Open{socket, Clock::now(), false};
}

// A kept-alive connection can carry several requests, so the deadline starts afresh after each
// answer. One already cut keeps its time, as it only waits to be closed.
void MetricsServer::requestEnded(MHD_Connection* connection)
{
    const std::lock_guard lock(m_openMutex);
    const auto it = m_open.find(connection);
    if (it != m_open.end() && !it->second.cut)
        it->second.since = Clock::now();
}

void MetricsServer::connectionClosed(MHD_Connection* connection)
{
    // The library closes the socket only after this: a cut below never
    // reaches a number the system has given to another file meanwhile.
    const std::lock_guard lock(m_openMutex);
    m_open.erase(connection);
}

void MetricsServer::watch()
{
    // The default 15000 ms gives 3750, held down to 1000, so a request is cut about a second late
    // at worst; a limit of 200 ms gives 50.
    const auto tick = std::clamp(m_limits.request / 4, std::chrono::milliseconds(10),
                                 std::chrono::milliseconds(1000));
    std::unique_lock lock(m_openMutex);
    while (!m_stopping) {
        // The wait lets go of m_openMutex, which is when the callbacks can change m_open; the scan
        // below holds it. An early wake only scans sooner.
        m_wake.wait_for(lock, tick);
        const Clock::time_point now = Clock::now();
        for (auto& [connection, open] : m_open) {
            if (open.cut || open.socket < 0 || now - open.since < m_limits.request)
                continue;
            // The library's own thread then reads the end and closes it.
            ::shutdown(open.socket, SHUT_RDWR);
            open.cut = true;
        }
    }
}

Result<void> MetricsServer::start(const MetricsListen& listen)
{
    // Assigning to m_watcher while it is still joinable would end the program, and the old
    // daemon's handle would be lost.
    stop();
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    const sockaddr* address = nullptr;
    const QByteArray host = listen.address.toLatin1();
    if (listen.ipv6) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(listen.port);
        if (inet_pton(AF_INET6, host.constData(), &v6.sin6_addr) != 1) {
            return Error{ErrorKind::Other, QStringLiteral("invalid address")};
        }
        address = reinterpret_cast<const sockaddr*>(&v6);
    } else {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(listen.port);
        if (inet_pton(AF_INET, host.constData(), &v4.sin_addr) != 1) {
            return Error{ErrorKind::Other, QStringLiteral("invalid address")};
        }
        address = reinterpret_cast<const sockaddr*>(&v4);
    }
    QString loadError;
    const Mhd* m = mhd(&loadError);
    if (!m) {
        return Error{ErrorKind::Other, QStringLiteral("libmicrohttpd: %1").arg(loadError)};
    }
    unsigned int flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL;
    if (listen.ipv6)
        flags |= MHD_USE_IPv6;
    // The options are C varargs up to MHD_OPTION_END, so each value must have the type the library
    // reads, unsigned int for the limits. The socket address given takes precedence over the port
    // argument.
    m_daemon = m->start_daemon(
        flags, listen.port, nullptr, nullptr, &answer, this, MHD_OPTION_SOCK_ADDR, address,
        MHD_OPTION_CONNECTION_LIMIT, m_limits.connections, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
        m_limits.perAddress, MHD_OPTION_CONNECTION_TIMEOUT, m_limits.idleSeconds,
        MHD_OPTION_NOTIFY_CONNECTION, &connectionNotice, this, MHD_OPTION_NOTIFY_COMPLETED,
        &requestCompleted, this, MHD_OPTION_END);
    if (!m_daemon) {
        return Error{ErrorKind::Other,
                     QStringLiteral("cannot listen on %1").arg(listen.toString())};
    }
    // Set before the thread exists: an earlier stop() may have left it true, and watch() would
    // return at once.
    m_stopping = false;
    m_watcher = std::thread(&MetricsServer::watch, this);
    return {};
}

void MetricsServer::stop()
{
    if (m_watcher.joinable()) {
        {
            // Set under the lock, so the change cannot fall between watch() testing the flag and
            // starting to wait. The lock is dropped before join() because watch() needs it to
            // leave its wait.
            const std::lock_guard lock(m_openMutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_watcher.join();
    }
    if (m_daemon) {
        // This joins the daemon's thread, so no callback reaches the object afterwards; for the
        // same reason stop() must not be called from a callback.
        mhd()->stop_daemon(m_daemon);
        m_daemon = nullptr;
    }
}

quint16 MetricsServer::port() const
{
    if (!m_daemon)
        return 0;
    const MHD_DaemonInfo* info = mhd()->get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
    return info ? info->port : 0;
}

void MetricsServer::setSource(std::shared_ptr<MetricsPage> source)
{
    const std::lock_guard lock(m_mutex);
    m_source = std::move(source);
}

void MetricsServer::setPage(const QByteArray& page)
{
    const std::lock_guard lock(m_mutex);
    m_source.reset();
    m_page = page;
}

// The pointer is copied under the lock and text() called outside it: a long join does not hold up
// setSource() or setPage(), and a source replaced meanwhile lives until its text is made.
QByteArray MetricsServer::page() const
{
    std::shared_ptr<MetricsPage> source;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_source)
            return m_page;
        source = m_source;
    }
    return source->text();
}
