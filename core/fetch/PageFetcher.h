#pragma once

#include "fetch/FetchResult.h"
#include "fetch/Page.h"

#include <QObject>
#include <QString>

class QSocketNotifier;
class QTimer;

// The page fetcher (objectName "Inet1"): fetches one page over HTTP or HTTPS
// with libcurl. fetchPage and fetchText are synchronous for their caller, but the
// transfer is driven from the Qt event loop, so timers, clicks and the
// fetcher's own stateChanged events are handled while it waits. Several fetches
// may be in flight at once (one nested in another's wait); each returns its
// own body.
class PageFetcher : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxBodyBytes = 64LL * 1024 * 1024;

    explicit PageFetcher(QObject* parent = nullptr);
    ~PageFetcher() override;

    // The version of the transfer library in use.
    static QString libraryVersion();

    // Whole-fetch time-out in seconds (60 in the program).
    void setRequestTimeout(int seconds) { m_timeoutMs = seconds * 1000; }
    // Finer control for tests; the program only uses seconds.
    int requestTimeoutMs() const { return m_timeoutMs; }
    void setRequestTimeoutMs(int ms) { m_timeoutMs = ms; }

    // Extra certificate authority file (PEM) trusted besides the system store.
    void setCaInfo(const QString& path) { m_caInfo = path; }

    // Fetches `url` (an address without a scheme is taken as http) and returns
    // the body with the encoding its text is read in. Throws FetchError on
    // every failure. When `result` is given it receives what this very
    // transfer saw, also when it fails.
    Page fetchPage(const QString& url, FetchResult* result = nullptr);
    // The same, with the body as text.
    QString fetchText(const QString& url, FetchResult* result = nullptr);

    // What the latest fetch that returned or failed saw.
    const FetchResult& lastResult() const { return m_lastResult; }

    // How many fetches are waiting right now.
    int activeTransfers() const;

signals:
    // 1 connecting, 2 host found, 3 connecting to host, 4 connected, 5 sending
    // request, 6 request sent, 7 receiving response, 8 response received,
    // 9 disconnecting, 10 disconnected, 11 error, 12 all data received
    // (ConnectionState names them).
    void stateChanged(int state);

private:
    struct Private;
    Private* d;
    int m_timeoutMs = 60000;
    QString m_caInfo;
    FetchResult m_lastResult;
};
