#pragma once

#include "fetch/ConnectionState.h"
#include "fetch/CurlTransfer.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class QSocketNotifier;
struct CurlLibrary;

// Drives libcurl's transfers from the Qt event loop: curl's sockets are
// watched by socket notifiers and its time-outs by a timer, so that waiting
// for the network takes no thread and no CPU. Each turn of work (curl's, or
// inflating a body) stops after a short slice of time so that timers and
// clicks are served in between. The connection states the transfers see go
// out once curl has returned, because a handler may start another fetch,
// which would call curl from inside itself.
class TransferDriver : public QObject
{
    Q_OBJECT
public:
    using TransferPtr = std::shared_ptr<CurlTransfer>;
    // Passes one state on; false when the receiver deleted the fetcher, after
    // which nothing of the driver may be touched.
    using StateSink = std::function<bool(ConnectionState)>;

    explicit TransferDriver(StateSink sink, QObject* parent = nullptr);
    ~TransferDriver() override;

    // libcurl is loaded and the multi handle made at the first fetch.
    bool ready();
    const CurlLibrary* curl() const { return m_curl; }

    TransferPtr newTransfer();
    // Starts a configured transfer; false when curl refuses it.
    bool start(const TransferPtr& transfer);
    // Ends a transfer that is still running, with `reason`.
    void abandon(const TransferPtr& transfer, const QString& reason, bool reportStates);
    // Ends every transfer with `reason`, without reporting states.
    void abandonAll(const QString& reason);
    int activeTransfers() const { return int(m_transfers.size()); }

    // Emits the collected states in order, to the sink and to each state's
    // own transfer; false when the fetcher is gone.
    bool flushStates();
    // Passes the collected states on once control is back in the event loop.
    void flushStatesLater();

private:
    struct Watch
    {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    static int onSocket(CURL*, curl_socket_t socket, int what, void* userp, void*);
    static int onTimer(CURLM*, long timeoutMs, void* userp);
    void watchSocket(curl_socket_t socket, int what);
    void setWatching(QSocketNotifier*& notifier, curl_socket_t socket, int type, int event,
                     bool wanted);
    static void retire(QSocketNotifier* notifier);

    TransferPtr find(const CurlTransfer* raw) const;
    void finish(const TransferPtr& t, CURLcode code, const QString& reason, bool reportStates);
    void collectFinished();
    void scheduleInflate(const TransferPtr& t);
    void inflatePending(const TransferPtr& t);
    void drive(curl_socket_t socket, int events);

    StateSink m_sink;
    const CurlLibrary* m_curl = nullptr; // set with m_multi
    CURLM* m_multi = nullptr;
    QTimer m_timer;
    QHash<curl_socket_t, Watch> m_watches;
    QList<TransferPtr> m_transfers;
    CurlTransfer::StateReports m_states;
    bool m_flushScheduled = false;
    QElapsedTimer m_slice;
};
