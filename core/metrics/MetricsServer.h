#pragma once

#include "metrics/MetricsListen.h"

#include <QByteArray>
#include <QString>

#include <mutex>

struct MHD_Daemon;

// Serves the latest exposition on /metrics over HTTP, from a thread of the
// HTTP library's own; every other path is not found. The page is handed over
// whole with setPage(), and an answer copies it under a short lock, so that
// a scrape never waits for the thread that builds it nor holds it up.
class MetricsServer
{
public:
    MetricsServer() = default;
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // False, with the reason in `error`, when the address cannot be listened on.
    bool start(const MetricsListen& listen, QString* error = nullptr);
    void stop();
    bool isRunning() const { return m_daemon != nullptr; }
    // The port listened on: the one chosen by the system for port 0.
    quint16 port() const;

    void setPage(const QByteArray& page);
    QByteArray page() const;

private:
    MHD_Daemon* m_daemon = nullptr;
    mutable std::mutex m_mutex;
    QByteArray m_page;
};
