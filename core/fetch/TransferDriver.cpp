#include "fetch/TransferDriver.h"

#include "fetch/CurlLibrary.h"

#include <QPointer>
#include <QSocketNotifier>

TransferDriver::TransferDriver(StateSink sink, QObject* parent)
    : QObject(parent), m_sink(std::move(sink))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { drive(CURL_SOCKET_TIMEOUT, 0); });
}

TransferDriver::~TransferDriver()
{
    m_timer.stop();
    if (m_multi)
        m_curl->multi_cleanup(m_multi);
}

bool TransferDriver::ready()
{
    if (m_multi)
        return true;
    const CurlLibrary* c = CurlLibrary::get();
    if (!c)
        return false;
    m_multi = c->multi_init();
    if (!m_multi)
        return false;
    m_curl = c;
    c->multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &TransferDriver::onSocket);
    c->multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    c->multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &TransferDriver::onTimer);
    c->multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    return true;
}

TransferDriver::TransferPtr TransferDriver::newTransfer()
{
    return std::make_shared<CurlTransfer>(m_curl, &m_slice, &m_states);
}

bool TransferDriver::start(const TransferPtr& transfer)
{
    m_transfers.append(transfer);
    if (m_curl->multi_add_handle(m_multi, transfer->easy()) == CURLM_OK)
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
    const QList<TransferPtr> transfers = m_transfers;
    for (const TransferPtr& t : transfers)
        abandon(t, reason, false);
}

// --- the multi handle's callbacks ------------------------------------------

int TransferDriver::onSocket(CURL*, curl_socket_t socket, int what, void* userp, void*)
{
    static_cast<TransferDriver*>(userp)->watchSocket(socket, what);
    return 0;
}

int TransferDriver::onTimer(CURLM*, long timeoutMs, void* userp)
{
    auto* d = static_cast<TransferDriver*>(userp);
    if (timeoutMs < 0)
        d->m_timer.stop();
    else
        d->m_timer.start(int(qMin<long>(timeoutMs, INT_MAX)));
    return 0;
}

void TransferDriver::watchSocket(curl_socket_t socket, int what)
{
    if (what == CURL_POLL_REMOVE) {
        const Watch watch = m_watches.take(socket);
        retire(watch.read);
        retire(watch.write);
        return;
    }
    Watch& watch = m_watches[socket];
    setWatching(watch.read, socket, QSocketNotifier::Read, CURL_CSELECT_IN, what & CURL_POLL_IN);
    setWatching(watch.write, socket, QSocketNotifier::Write, CURL_CSELECT_OUT,
                what & CURL_POLL_OUT);
}

void TransferDriver::setWatching(QSocketNotifier*& notifier, curl_socket_t socket, int type,
                                 int event, bool wanted)
{
    if (!notifier) {
        if (!wanted)
            return;
        notifier = new QSocketNotifier(socket, QSocketNotifier::Type(type), this);
        connect(notifier, &QSocketNotifier::activated, this,
                [this, socket, event] { drive(socket, event); });
    }
    notifier->setEnabled(wanted);
}

// The notifier whose signal is running may be the one curl lets go of, so it
// is only switched off here and deleted once control is back in an event loop.
void TransferDriver::retire(QSocketNotifier* notifier)
{
    if (!notifier)
        return;
    notifier->setEnabled(false);
    QObject::disconnect(notifier, nullptr, nullptr, nullptr);
    notifier->deleteLater();
}

// --- transfers ---------------------------------------------------------------

TransferDriver::TransferPtr TransferDriver::find(const CurlTransfer* raw) const
{
    for (const TransferPtr& t : m_transfers) {
        if (t.get() == raw)
            return t;
    }
    return {};
}

void TransferDriver::finish(const TransferPtr& t, CURLcode code, const QString& reason,
                            bool reportStates)
{
    m_curl->multi_remove_handle(m_multi, t->easy());
    t->finish(code, reason);
    m_transfers.removeOne(t);
    if (reportStates) {
        if (t->result().ok) {
            t->report(ConnectionState::Completed);
            t->report(ConnectionState::Disconnecting);
            t->report(ConnectionState::Disconnected);
        } else {
            if (t->socketOpened()) {
                t->report(ConnectionState::Disconnecting);
                t->report(ConnectionState::Disconnected);
            }
            // Last, so that a failed fetch leaves the error on display.
            t->report(ConnectionState::Failed);
        }
    }
    if (t->onDone)
        t->onDone();
}

void TransferDriver::collectFinished()
{
    int left = 0;
    while (CURLMsg* message = m_curl->multi_info_read(m_multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        const CURLcode code = message->data.result;
        CurlTransfer* raw = nullptr;
        m_curl->easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &raw);
        const TransferPtr t = find(raw);
        if (!t)
            continue;
        if (code == CURLE_OK && t->body().hasPending()) {
            // All bytes are in; the result waits until they are inflated.
            t->curlDone = true;
            t->curlCode = code;
            continue;
        }
        finish(t, code, QString(), true);
    }
    // Bodies that came faster than a slice could inflate go on in the next turns.
    for (const TransferPtr& t : std::as_const(m_transfers)) {
        if (t->body().hasPending())
            scheduleInflate(t);
    }
}

void TransferDriver::scheduleInflate(const TransferPtr& t)
{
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
    m_slice.restart();
    if (!t->body().inflatePending()) {
        // A refused body ends the transfer at once, whatever curl is doing.
        finish(t, CURLE_WRITE_ERROR, QString(), true);
    } else if (t->body().hasPending()) {
        scheduleInflate(t);
    } else if (t->curlDone) {
        finish(t, t->curlCode, QString(), true);
    }
    m_slice.invalidate();
    flushStates();
}

bool TransferDriver::flushStates()
{
    const QPointer<TransferDriver> self(this);
    while (!m_states.isEmpty()) {
        const CurlTransfer::StateReport report = m_states.takeFirst();
        if (!m_sink(report.state))
            return false;
        // The transfer's own listener may end the fetch, or the fetcher.
        if (const TransferPtr t = report.from.lock(); t && t->onState) {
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
        m_flushScheduled = false;
        flushStates();
    });
}

void TransferDriver::drive(curl_socket_t socket, int events)
{
    int running = 0;
    m_slice.restart();
    m_curl->multi_socket_action(m_multi, socket, events, &running);
    m_slice.invalidate();
    collectFinished();
    flushStates();
}
