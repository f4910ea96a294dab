#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <curl/curl.h>

#include <functional>

class QSocketNotifier;
struct CurlLibrary;

// The one bridge between libcurl's multi interface and the Qt event loop,
// one running instance shared by the page fetches and the alerts' transfers
// (each holds it through a shared pointer, so whichever goes last ends it;
// each takes its own handles out as it goes): curl's sockets are
// watched by socket notifiers and its time-outs by a timer, so that waiting
// for the network takes no thread and no CPU. Each easy handle added brings
// its own completion callback, called once curl has returned from a turn,
// because a callback may add or remove other handles.
class CurlMulti : public QObject
{
    Q_OBJECT
public:
    using Done = std::function<void(CURLcode)>;

    explicit CurlMulti(QObject* parent = nullptr);
    // Handles still added are taken out of the multi handle, never cleaned
    // up: they belong to whoever added them.
    ~CurlMulti() override;

    // libcurl is loaded and the multi handle made at the first use; null
    // when that failed (then CurlLibrary::loadError() says why).
    const CurlLibrary* library();

    // Adds `easy`; `done` is called with curl's code once it ended, after the
    // handle left the multi handle. False when curl refuses it.
    bool add(CURL* easy, Done done);
    // Takes a handle out without calling its callback; nothing when it is
    // not (or no longer) added.
    void remove(CURL* easy);
    int running() const { return int(m_done.size()); }

    // Started before each turn of curl's work and invalidated after it, so
    // that a transfer's own callbacks can stop after a short slice.
    QElapsedTimer* slice() { return &m_slice; }
signals:
    // After each turn, once the finished handles' callbacks ran: each user
    // of the driver passes on what its transfers collected meanwhile.
    void turnEnded();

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
    void drive(curl_socket_t socket, int events);

    const CurlLibrary* m_curl = nullptr; // set with m_multi
    CURLM* m_multi = nullptr;
    QTimer m_timer;
    QHash<curl_socket_t, Watch> m_watches;
    QHash<CURL*, Done> m_done;
    QElapsedTimer m_slice;
};
