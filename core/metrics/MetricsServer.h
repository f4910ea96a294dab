#pragma once

#include "Result.h"

#include "metrics/MetricsListen.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

class MetricsPage;
struct MHD_Daemon;
struct MHD_Connection;

// Serves the latest exposition on /metrics over HTTP, from a thread of the
// HTTP library's own; every other path is not found. The page is joined from
// its source on that thread when asked for (or handed over whole with
// setPage()), so that a scrape never waits for the window's thread nor holds
// it up.
//
// Clients that are slow on purpose must not shut the page off for others:
// one address holds only a few connections, and a request that has not been
// answered and sent within its deadline is cut, however steadily it trickles.
class MetricsServer
{
public:
    struct Limits
    {
        unsigned connections = 64;
        unsigned perAddress = 4;
        // A connection with nothing sent or received for this long is closed.
        unsigned idleSeconds = 10;
        // From a connection's start, or the end of its previous answer, to
        // the end of the answer.
        std::chrono::milliseconds request{15000};
    };

    MetricsServer() = default;
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // Taken by the next start().
    void setLimits(const Limits& limits) { m_limits = limits; }

    // Fails, with the library's reason, when the address cannot be listened on.
    Result<void> start(const MetricsListen& listen);
    void stop();
    bool isRunning() const { return m_daemon != nullptr; }
    // The port listened on: the one chosen by the system for port 0.
    quint16 port() const;

    // The page served from now on: the source's as it is at each request.
    void setSource(std::shared_ptr<MetricsPage> source);
    // A fixed page instead.
    void setPage(const QByteArray& page);
    QByteArray page() const;

    // Called by the HTTP library's thread.
    void connectionStarted(MHD_Connection* connection, int socket);
    void requestEnded(MHD_Connection* connection);
    void connectionClosed(MHD_Connection* connection);

private:
    using Clock = std::chrono::steady_clock;
    struct Open
    {
        int socket = -1;
        Clock::time_point since;
        bool cut = false;
    };

    // Cuts the requests past their deadline until stop().
    void watch();

    Limits m_limits;
    MHD_Daemon* m_daemon = nullptr;
    mutable std::mutex m_mutex;
    QByteArray m_page;
    std::shared_ptr<MetricsPage> m_source;

    std::mutex m_openMutex;
    std::condition_variable m_wake;
    std::map<MHD_Connection*, Open> m_open;
    bool m_stopping = false;
    std::thread m_watcher;
};
