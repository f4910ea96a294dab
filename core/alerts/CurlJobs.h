#pragma once

#include "fetch/CurlMulti.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <curl/curl.h>

#include <functional>
#include <memory>

struct CurlLibrary;

// Transfers that run on their own while the event loop goes on: the alert
// senders hand an easy handle over and hear once, through a callback, how it
// ended. Nobody waits for them, so a silent mail server holds up no check and
// no click. They run on a CurlMulti, the same bridge to the event loop as the
// page fetches; what is the alerts' own is the handles' options and the
// outcome read from them.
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

    // On a driver of its own, for callers that have no other transfers.
    explicit CurlJobs(QObject* parent = nullptr);
    // On `multi`, the one the page fetches run on.
    explicit CurlJobs(std::shared_ptr<CurlMulti> multi, QObject* parent = nullptr);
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
    void finished(CURL* easy, CURLcode code);

    const CurlLibrary* m_curl = nullptr;
    QHash<CURL*, Job*> m_jobs;
    std::shared_ptr<CurlMulti> m_multi;
};
