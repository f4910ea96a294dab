#pragma once

#include "fetch/ConnectionState.h"
#include "fetch/CurlMulti.h"
#include "fetch/CurlTransfer.h"

#include <QList>
#include <QObject>

#include <functional>
#include <memory>

struct CurlLibrary;

// Drives the page fetches' transfers on a CurlMulti, the event loop's bridge
// to libcurl, the one the alerts' transfers run on as well. Each turn of work (curl's, or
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

    // Runs on `multi`, which others (the alerts) may share.
    TransferDriver(StateSink sink, std::shared_ptr<CurlMulti> multi, QObject* parent = nullptr);
    ~TransferDriver() override;

    // libcurl is loaded and the multi handle made at the first fetch.
    bool ready();
    const CurlLibrary* curl() const { return m_curl; }
    const std::shared_ptr<CurlMulti>& multi() const { return m_multi; }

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
    void finish(const TransferPtr& t, CURLcode code, const QString& reason, bool reportStates);
    void onCurlDone(const std::weak_ptr<CurlTransfer>& weak, CURLcode code);
    void afterTurn();
    void scheduleInflate(const TransferPtr& t);
    void inflatePending(const TransferPtr& t);

    StateSink m_sink;
    const CurlLibrary* m_curl = nullptr; // set once m_multi has loaded it
    QList<TransferPtr> m_transfers;
    CurlTransfer::StateReports m_states;
    bool m_flushScheduled = false;
    std::shared_ptr<CurlMulti> m_multi;
};
