#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <curl/curl.h>

#include <functional>

class QSocketNotifier;
struct CurlLibrary;

// Transfers that run on their own while the event loop goes on: the alert
// senders hand an easy handle over and hear once, through a callback, how it
// ended. Nobody waits for them, so a silent mail server holds up no check and
// no click. libcurl is the one the fetcher loads at its first use.
class CurlJobs : public QObject
{
    Q_OBJECT
public:
    struct Outcome
    {
        CURLcode code = CURLE_OK;
        QString error;     // curl's own account of a failure
        long response = 0; // the last HTTP status or SMTP reply code
    };
    using Done = std::function<void(const Outcome&)>;

    explicit CurlJobs(QObject* parent = nullptr);
    ~CurlJobs() override;

    // The loaded library, or null (then CurlLibrary::loadError() says why).
    const CurlLibrary* library();

    // Runs `easy`; `done` is called from the event loop once it ended, after
    // which the handle is cleaned up here. Returns false (and cleans up) when
    // libcurl is missing.
    bool start(CURL* easy, Done done);

    int running() const { return int(m_jobs.size()); }

    // A failed transfer in Chinese, with curl's detail in parentheses.
    static QString failureText(const Outcome& outcome);

private:
    struct Job
    {
        Done done;
        char errorBuffer[CURL_ERROR_SIZE] = {};
    };
    struct Watch
    {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    static int onSocket(CURL*, curl_socket_t socket, int what, void* userp, void*);
    static int onTimer(CURLM*, long timeoutMs, void* userp);
    void watch(curl_socket_t socket, int what);
    void setWatching(QSocketNotifier*& notifier, curl_socket_t socket, int type, int event,
                     bool wanted);
    void drive(curl_socket_t socket, int event);
    void collect();

    const CurlLibrary* m_curl = nullptr;
    CURLM* m_multi = nullptr;
    QTimer m_timer;
    QHash<curl_socket_t, Watch> m_watches;
    QHash<CURL*, Job*> m_jobs;
};
