/*
 * Carries each transfer from start() to finish(), which takes it out of the multi handle and the
 * list and calls its onDone. Curl's end of a transfer arrives in onCurlDone(); if the body still
 * has bytes to inflate, finishing is left to inflatePending(), run from zero timers. The transfers
 * share m_states, which flushStates() empties afterwards, outside curl's calls. ready() must have
 * succeeded before newTransfer(), which hands the loaded library on.
 */
#include "fetch/TransferDriver.h"

#include "fetch/CurlLibrary.h"

#include <QPointer>
#include <QTimer>

TransferDriver::TransferDriver(StateSink sink, std::shared_ptr<CurlMulti> multi, QObject* parent)
    : QObject(parent), m_sink(std::move(sink)), m_multi(std::move(multi))
{
    connect(m_multi.get(), &CurlMulti::turnEnded, this, &TransferDriver::afterTurn);
}

TransferDriver::~TransferDriver()
{
    // The driver may outlive us: it lets go of our handles before the
    // transfers clean them up.
    for (const TransferPtr& t : std::as_const(m_transfers))
        m_multi->remove(t->easy());
}

bool TransferDriver::ready()
{
    if (m_curl)
        return true;
    m_curl = m_multi->library();
    return m_curl != nullptr;
}

TransferDriver::TransferPtr TransferDriver::newTransfer()
{
    return std::make_shared<CurlTransfer>(m_curl, m_multi->slice(), &m_states);
}

bool TransferDriver::start(const TransferPtr& transfer)
{
    m_transfers.append(transfer);
    // The callback holds only a weak pointer, so it does not keep a transfer alive that the list
    // has let go.
    std::weak_ptr<CurlTransfer> weak = transfer;
    if (m_multi->add(transfer->easy(), [this, weak](CURLcode code) { onCurlDone(weak, code); }))
        return true;
    m_transfers.removeOne(transfer);
    return false;
}

void TransferDriver::abandon(const TransferPtr& transfer, const QString& reason, bool reportStates)
{
    if (!transfer->isDone())
        finish(transfer, CURLE_ABORTED_BY_CALLBACK, reason, reportStates);
}

void TransferDriver::abandonAll(const QString& reason)
{
    // A copy, because finish() removes entries from m_transfers while this loop runs.
    const QList<TransferPtr> transfers = m_transfers;
    for (const TransferPtr& t : transfers)
        abandon(t, reason, false);
}

void TransferDriver::finish(const TransferPtr& t, CURLcode code, const QString& reason,
                            bool reportStates)
{
    m_multi->remove(t->easy());
    t->finish(code, reason);
    // `t` must not be a reference into m_transfers: its entry goes here, and `t` is still used
    // below.
    m_transfers.removeOne(t);
    if (reportStates) {
        if (t->result().ok) {
            t->report(ConnectionState::Completed);
            t->report(ConnectionState::Disconnecting);
            t->report(ConnectionState::Disconnected);
        } else {
            // Without a socket there was nothing to disconnect, so Failed is reported alone.
            if (t->socketOpened()) {
                t->report(ConnectionState::Disconnecting);
                t->report(ConnectionState::Disconnected);
            }
            // Last, so that a failed fetch leaves the error on display.
            t->report(ConnectionState::Failed);
        }
    }
    // Called after the transfer has left the list, so activeTransfers() no longer counts it.
    if (t->onDone)
        t->onDone();
}

void TransferDriver::onCurlDone(const std::weak_ptr<CurlTransfer>& weak, CURLcode code)
{
    const TransferPtr t = weak.lock();
    // The transfer may be gone, or already ended by abandon() or a refused body.
    if (!t || t->isDone())
        return;
    // Only a success waits for the body; an error ends the transfer even with bytes pending.
    if (code == CURLE_OK && t->body().hasPending()) {
        // All bytes are in; the result waits until they are inflated.
        t->curlDone = true;
        t->curlCode = code;
        return;
    }
    finish(t, code, QString(), true);
}

void TransferDriver::afterTurn()
{
    // Bodies that came faster than a slice could inflate go on in the next turns.
    for (const TransferPtr& t : std::as_const(m_transfers)) {
        if (t->body().hasPending())
            scheduleInflate(t);
    }
    flushStates();
}

void TransferDriver::scheduleInflate(const TransferPtr& t)
{
    // One timer at a time for a transfer; inflatePending() clears the flag so that the next can be
    // set.
    if (t->inflateScheduled)
        return;
    t->inflateScheduled = true;
    std::weak_ptr<CurlTransfer> weak = t;
    QTimer::singleShot(0, this, [this, weak] {
        if (const TransferPtr locked = weak.lock())
            inflatePending(locked);
    });
}

void TransferDriver::inflatePending(const TransferPtr& t)
{
    t->inflateScheduled = false;
    if (t->isDone())
        return;
    // This turn runs from a timer, not from curl, so it starts a slice of its own and invalidates
    // it at the end.
    m_multi->slice()->restart();
    if (!t->body().inflatePending()) {
        // A refused body ends the transfer at once, whatever curl is doing.
        finish(t, CURLE_WRITE_ERROR, QString(), true);
    } else if (t->body().hasPending()) {
        // Bytes are left over: another zero timer lets the event loop serve other events first.
        scheduleInflate(t);
    } else if (t->curlDone) {
        // The body is drained. If curl is not done yet, nothing ends here, as more bytes may come.
        finish(t, t->curlCode, QString(), true);
    }
    m_multi->slice()->invalidate();
    flushStates();
}

bool TransferDriver::flushStates()
{
    const QPointer<TransferDriver> self(this);
    while (!m_states.isEmpty()) {
        // Taken off the list before the calls, since a handler may add states or flush them
        // itself.
        const CurlTransfer::StateReport report = m_states.takeFirst();
        // After a false the driver may be deleted, so no member is touched on the way out.
        if (!m_sink(report.state))
            return false;
        // The transfer's own listener may end the fetch, or the fetcher.
        if (const TransferPtr t = report.from.lock(); t && t->onState) {
            // A copy, so that the running function stays alive if the handler replaces t->onState.
            const auto onState = t->onState;
            onState(report.state);
            if (!self)
                return false;
        }
    }
    return true;
}

void TransferDriver::flushStatesLater()
{
    if (m_flushScheduled)
        return;
    m_flushScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the flush, during which a handler may delete the driver.
        m_flushScheduled = false;
        flushStates();
    });
}
