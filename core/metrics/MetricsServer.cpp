/*
 * Runs a small HTTP server on libmicrohttpd, loaded at run time, that answers /metrics with the
 * latest page. start() turns the listening address into a socket address, loads the library and
 * starts a daemon with its own thread; that thread calls answer(), which checks path and method
 * and replies with a copy of the page. The page is the state shared between threads, guarded by
 * m_mutex; m_daemon is not guarded, so start(), stop() and port() must not run at the same time as
 * each other.
 */
#include "metrics/MetricsServer.h"

#include "LibraryFunction.h"

#include <QLibrary>

#include <arpa/inet.h>
#include <cstring>
#include <microhttpd.h>
#include <netinet/in.h>

namespace {
constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";

// libmicrohttpd is loaded when the page is first served, not at start-up:
// with it comes GnuTLS, whose set-up costs every start some milliseconds
// though most operators never turn the page on.
struct Mhd
{
    // decltype takes each signature from the library's header without calling or linking to the
    // function, so the pointers follow the header's declarations.
    decltype(&MHD_start_daemon) start_daemon = nullptr;
    decltype(&MHD_stop_daemon) stop_daemon = nullptr;
    decltype(&MHD_get_daemon_info) get_daemon_info = nullptr;
    decltype(&MHD_create_response_from_buffer) create_response_from_buffer = nullptr;
    decltype(&MHD_add_response_header) add_response_header = nullptr;
    decltype(&MHD_queue_response) queue_response = nullptr;
    decltype(&MHD_destroy_response) destroy_response = nullptr;
};

// The loaded library, or null with the reason in `error`.
const Mhd* mhd(QString* error = nullptr)
{
    static QString loadError;
    // The initialiser of a function static runs once, even with several threads calling, so a
    // failed load is remembered and not tried again. `loadError` is declared first because the
    // lambda writes to it.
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
            resolveFunction(library, m.destroy_response, "MHD_destroy_response");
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

MHD_Result reply(MHD_Connection* connection, unsigned int status, const QByteArray& body,
                 const char* contentType)
{
    // Not null here: requests come only from a daemon, and start() creates one only after the
    // library has loaded.
    const Mhd* m = mhd();
    // The library must copy the body, as it may still be sending after the caller's QByteArray is
    // gone.
    MHD_Response* response =
        m->create_response_from_buffer(static_cast<size_t>(body.size()),
                                       const_cast<char*>(body.constData()), MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    m->add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, contentType);
    // HTTP requires a 405 answer to name the methods that are allowed.
    if (status == MHD_HTTP_METHOD_NOT_ALLOWED)
        m->add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    const MHD_Result result = m->queue_response(connection, status, response);
    // This gives up only our own reference; a queued response is kept by the library until it has
    // been sent.
    m->destroy_response(response);
    return result;
}

MHD_Result answer(void* cls, MHD_Connection* connection, const char* url, const char* method,
                  const char* /*version*/, const char* /*uploadData*/, size_t* uploadDataSize,
                  void** /*state*/)
{
    // `cls` is the `this` that start() gave to start_daemon().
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
    // HEAD gets the same reply as GET: the library sends the headers, with the page's length, and
    // leaves out the body.
    return reply(connection, MHD_HTTP_OK, server->page(), kContentType);
}
} // namespace

MetricsServer::~MetricsServer()
{
    stop();
}

bool MetricsServer::start(const MetricsListen& listen, QString* error)
{
    stop();
    // Both structures live outside the branches because `address` points into one of them until
    // start_daemon() has returned.
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    const sockaddr* address = nullptr;
    const QByteArray host = listen.address.toLatin1();
    if (listen.ipv6) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(listen.port);
        if (inet_pton(AF_INET6, host.constData(), &v6.sin6_addr) != 1) {
            if (error)
                *error = QStringLiteral("invalid address");
            return false;
        }
        address = reinterpret_cast<const sockaddr*>(&v6);
    } else {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(listen.port);
        if (inet_pton(AF_INET, host.constData(), &v4.sin_addr) != 1) {
            if (error)
                *error = QStringLiteral("invalid address");
            return false;
        }
        address = reinterpret_cast<const sockaddr*>(&v4);
    }
    QString loadError;
    const Mhd* m = mhd(&loadError);
    if (!m) {
        if (error)
            *error = QStringLiteral("libmicrohttpd: %1").arg(loadError);
        return false;
    }
    unsigned int flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL;
    if (listen.ipv6)
        flags |= MHD_USE_IPv6;
    // The socket address decides which interface and port are bound. At most 32 connections are
    // held at once, and one that stays idle for 10 seconds is closed.
    m_daemon = m->start_daemon(flags, listen.port, nullptr, nullptr, &answer, this,
                               MHD_OPTION_SOCK_ADDR, address, MHD_OPTION_CONNECTION_LIMIT, 32U,
                               MHD_OPTION_CONNECTION_TIMEOUT, 10U, MHD_OPTION_END);
    if (!m_daemon) {
        if (error)
            *error = QStringLiteral("cannot listen on %1").arg(listen.toString());
        return false;
    }
    return true;
}

void MetricsServer::stop()
{
    if (m_daemon) {
        // This returns only when the daemon's thread has ended, so no answer() can still be using
        // this object. The destructor relies on that.
        mhd()->stop_daemon(m_daemon);
        m_daemon = nullptr;
    }
}

quint16 MetricsServer::port() const
{
    if (!m_daemon)
        return 0;
    // The daemon is asked rather than the MetricsListen, which would still say 0 when the system
    // chose the port.
    const MHD_DaemonInfo* info = mhd()->get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
    return info ? info->port : 0;
}

void MetricsServer::setPage(const QByteArray& page)
{
    const std::lock_guard lock(m_mutex);
    m_page = page;
}

QByteArray MetricsServer::page() const
{
    const std::lock_guard lock(m_mutex);
    return m_page;
}
