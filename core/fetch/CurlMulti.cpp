/*
 * Runs curl's transfers from the Qt event loop. Through onSocket() and onTimer() curl says what to
 * wait for, and this becomes socket notifiers and one timer; when one of them fires, drive() hands
 * the event to curl, collects the transfers that ended and calls their callbacks. m_done holds the
 * handles still added, and an entry leaves it before its callback runs.
 */
#include "fetch/CurlMulti.h"

#include "fetch/CurlLibrary.h"

#include <QList>
#include <QPointer>
#include <QSocketNotifier>

#include <utility>

CurlMulti::CurlMulti(QObject* parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { drive(CURL_SOCKET_TIMEOUT, 0); });
}

CurlMulti::~CurlMulti()
{
    m_timer.stop();
    if (!m_multi)
        return;
    for (auto it = m_done.cbegin(); it != m_done.cend(); ++it)
        m_curl->multi_remove_handle(m_multi, it.key());
    m_curl->multi_cleanup(m_multi);
}

const CurlLibrary* CurlMulti::library()
{
    if (m_multi)
        return m_curl;
    const CurlLibrary* c = CurlLibrary::get();
    if (!c)
        return nullptr;
    m_multi = c->multi_init();
    if (!m_multi)
        return nullptr;
    // Set only once the multi handle exists: after a failed multi_init() both members are still
    // null and the next call tries again.
    m_curl = c;
    c->multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlMulti::onSocket);
    c->multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    c->multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlMulti::onTimer);
    c->multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    return m_curl;
}

bool CurlMulti::add(CURL* easy, Done done)
{
    if (!library() || !easy || m_done.contains(easy))
        return false;
    // Entered before curl sees the handle and taken out again when curl refuses it, so that m_done
    // matches what the multi handle holds.
    m_done.insert(easy, std::move(done));
    if (m_curl->multi_add_handle(m_multi, easy) == CURLM_OK)
        return true;
    m_done.remove(easy);
    return false;
}

void CurlMulti::remove(CURL* easy)
{
    if (m_done.remove(easy))
        m_curl->multi_remove_handle(m_multi, easy);
}

int CurlMulti::onSocket(CURL*, curl_socket_t socket, int what, void* userp, void*)
{
    static_cast<CurlMulti*>(userp)->watchSocket(socket, what);
    return 0;
}

int CurlMulti::onTimer(CURLM*, long timeoutMs, void* userp)
{
    auto* self = static_cast<CurlMulti*>(userp);
    // A negative time-out means curl wants no timer. Zero still goes through the timer, so curl is
    // entered again from the event loop and not from inside its own callback.
    if (timeoutMs < 0)
        self->m_timer.stop();
    else
        self->m_timer.start(int(qMin<long>(timeoutMs, INT_MAX)));
    return 0;
}

void CurlMulti::watchSocket(curl_socket_t socket, int what)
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

void CurlMulti::setWatching(QSocketNotifier*& notifier, curl_socket_t socket, int type, int event,
                            bool wanted)
{
    // Made when a direction is first wanted, then only switched on and off until curl lets go of
    // the socket.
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
void CurlMulti::retire(QSocketNotifier* notifier)
{
    if (!notifier)
        return;
    notifier->setEnabled(false);
    QObject::disconnect(notifier, nullptr, nullptr, nullptr);
    notifier->deleteLater();
}

void CurlMulti::drive(curl_socket_t socket, int events)
{
    if (!m_multi)
        return;
    int running = 0;
    m_slice.restart();
    m_curl->multi_socket_action(m_multi, socket, events, &running);
    m_slice.invalidate();

    // Results are copied out first, because curl's message does not outlive multi_remove_handle().
    QList<std::pair<CURL*, CURLcode>> finished;
    int left = 0;
    while (CURLMsg* message = m_curl->multi_info_read(m_multi, &left)) {
        if (message->msg == CURLMSG_DONE)
            finished.append({message->easy_handle, message->data.result});
    }
    const QPointer<CurlMulti> self(this);
    for (const auto& [easy, code] : std::as_const(finished)) {
        // An earlier callback may have removed this handle, or ended us.
        auto it = m_done.find(easy);
        if (it == m_done.end())
            continue;
        // With the entry erased and curl's handle removed first, the callback may add the same
        // handle again or change m_done freely.
        Done done = std::move(it.value());
        m_done.erase(it);
        m_curl->multi_remove_handle(m_multi, easy);
        if (done)
            done(code);
        // Once a callback has deleted this object, no member may be touched and no signal sent.
        if (!self)
            return;
    }
    emit turnEnded();
}
