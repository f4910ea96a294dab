#pragma once

#include "fetch/BodyReader.h"
#include "fetch/ConnectionState.h"
#include "fetch/FetchRequest.h"
#include "fetch/FetchResult.h"
#include "fetch/FetchSettings.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class CurlMulti;
class PageFetch;
class TransferDriver;

// The page fetcher (objectName "Inet1"): fetches pages over HTTP or HTTPS
// with libcurl, driven from the Qt event loop. start() hands back a fetch
// that tells its own states and its end without anyone waiting; many run at
// once. fetchPage() is the same fetch waited for in a nested loop, for
// callers that are not checks (tools, tests). A page that forwards with a
// refresh meta element of up to ten seconds is followed as a redirect would
// be.
class PageFetcher : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxBodyBytes = BodyReader::kMaxBytes;
    // Redirects, by status or by refresh, that one fetch follows.
    static constexpr long kMaxRedirects = 10;

    // On a curl driver of its own.
    explicit PageFetcher(QObject* parent = nullptr);
    // On `multi`, which other transfers (the alerts') may share.
    explicit PageFetcher(std::shared_ptr<CurlMulti> multi, QObject* parent = nullptr);
    ~PageFetcher() override;

    // The version of the transfer library in use.
    static QString libraryVersion();

    // Whole-transfer time-out in seconds (60 in the program).
    void setRequestTimeout(int seconds) { m_timeoutMs = seconds * 1000; }
    // Finer control for tests; the program only uses seconds.
    void setRequestTimeoutMs(int ms) { m_timeoutMs = ms; }
    // The time-out of a request that names none; other kinds of check keep to it too.
    int requestTimeoutMs() const { return m_timeoutMs; }

    // A certificate authority file (PEM) trusted besides the system store for
    // every fetch whose request names none.
    void setCaFile(const QString& path) { m_caFile = path; }
    // The proxy of every fetch whose request names none (at first the
    // environment's, as libcurl reads it).
    void setProxy(const ProxyChoice& proxy) { m_proxy = proxy; }
    const ProxyChoice& proxy() const { return m_proxy; }

    // Starts fetching what `request` asks for (an address without a scheme
    // is taken as http); the fetch belongs to `parent` (to the caller when
    // null), and outlives no fetcher: it then ends untold.
    PageFetch* start(const FetchRequest& request, QObject* parent = nullptr);

    // Fetches what `request` asks for and returns the page, or why there is
    // none, waiting in a nested event loop.
    FetchResult fetchPage(const FetchRequest& request);
    FetchResult fetchPage(const QString& url);

    // What the latest fetch that ended saw, without its page.
    const FetchResult& lastResult() const { return m_lastResult; }

    // How many transfers are under way right now.
    int activeTransfers() const;
    // The curl driver the fetches run on, for other transfers to share.
    std::shared_ptr<CurlMulti> curlMulti() const;

signals:
    // Every fetch's states, in the order they come; a fetch's own are on it.
    void stateChanged(ConnectionState state);

private:
    friend class PageFetch;
    void fetchEnded(const PageFetch* fetch);
    void forget(PageFetch* fetch) { m_fetches.removeOne(fetch); }

    TransferDriver* m_driver;
    QList<PageFetch*> m_fetches;
    int m_timeoutMs = 60000;
    QString m_caFile;
    ProxyChoice m_proxy = FetchSettings::systemProxy();
    FetchResult m_lastResult;
};
