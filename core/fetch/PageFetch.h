#pragma once

#include "fetch/ConnectionState.h"
#include "fetch/CookieJar.h"
#include "fetch/FetchRequest.h"
#include "fetch/FetchResult.h"

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <memory>

class CurlTransfer;
class PageFetcher;
class QEventLoop;
class TransferDriver;

// One fetch under way, made by PageFetcher::start(): the transfers it takes
// (redirects by a refresh meta element, the second look at a refused
// certificate) one after another on the event loop, without waiting. It
// tells its own connection states, and finished() once, always from the
// event loop. Deleting it gives the fetch up: nothing is told after.
class PageFetch : public QObject
{
    Q_OBJECT
public:
    ~PageFetch() override;

    bool isDone() const { return m_done; }
    // What the fetch came to, once done; takes the page away.
    FetchResult takeResult() { return std::move(m_result); }
    const FetchResult& result() const { return m_result; }

signals:
    void stateChanged(ConnectionState state);
    void finished();

private:
    friend class PageFetcher;
    struct Options
    {
        int timeoutMs = 60000;
        QString caFile;
        ProxyChoice proxy;
    };
    PageFetch(PageFetcher* fetcher, TransferDriver* driver, FetchRequest request, Options options);

    void begin();
    void startTransfer(const QByteArray& address, long maxRedirects, bool certificateProbe);
    void transferDone();
    void pageDone(FetchResult result, long redirects);
    // Follows a redirect this side, for a request with secret headers;
    // false when `result` is no redirect to follow.
    bool followHere(const FetchResult& result, const QString& target);
    void probeDone(const FetchResult& probe, const QStringList& names, int count);
    // Ends the fetch with `result` and tells of it.
    void end(FetchResult result);
    // The fetch ends with `reason`, telling nobody but a caller that waits
    // for it (and, with `reportStates`, its last states).
    void abandon(const QString& reason, bool reportStates = false);

    PageFetcher* m_fetcher;
    TransferDriver* m_driver;
    FetchRequest m_request;
    Options m_options;
    std::shared_ptr<CurlTransfer> m_transfer;
    bool m_probing = false;
    QUrl m_first;
    QStringList m_refreshedFrom;
    long m_redirectsLeft = 0;
    // What the next transfer asks: a redirect may turn a POST into a GET,
    // and the secret headers go to the first address's server only.
    HttpMethod m_method = HttpMethod::Get;
    bool m_sendSecrets = true;
    // A request with secret headers follows its redirects here, not in curl,
    // which would take them to any server; its cookies meanwhile, when the
    // caller keeps none.
    bool m_redirectsHere = false;
    CookieJar m_ownJar;
    FetchResult m_refused; // the refused fetch whose certificate a probe reads
    FetchResult m_result;
    bool m_done = false;
    // Set while PageFetcher::fetchPage waits for this fetch.
    QEventLoop* m_waiter = nullptr;
};
