#pragma once

#include "fetch/FetchResult.h"
#include "fetch/Page.h"

#include <QObject>
#include <QString>

class QSocketNotifier;
class QTimer;

// The page fetcher (objectName "Inet1"): fetches one page over HTTP or HTTPS
// with libcurl. OpenPage and OpenURL are synchronous for their caller, but the
// transfer is driven from the Qt event loop, so timers, clicks and the
// fetcher's own StateChanged events are handled while it waits. Several fetches
// may be in flight at once (one nested in another's wait); each returns its
// own body.
class Inet : public QObject
{
    Q_OBJECT
public:
    static constexpr int kProtocolHttp = 4;
    static constexpr qint64 kMaxBodyBytes = 64LL * 1024 * 1024;

    explicit Inet(QObject* parent = nullptr);

    // The version of the transfer library in use.
    static QString libraryVersion();
    ~Inet() override;

    int Protocol() const { return m_protocol; }
    void setProtocol(int protocol) { m_protocol = protocol; }

    // Whole-fetch time-out in seconds (60 in the program).
    int RequestTimeout() const { return m_timeoutMs / 1000; }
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
    Page OpenPage(const QString& url, FetchResult* result = nullptr);
    // The same, with the body as text.
    QString OpenURL(const QString& url, FetchResult* result = nullptr);

    // What the latest fetch that returned or failed saw.
    const FetchResult& lastResult() const { return m_lastResult; }

    // How many fetches are waiting right now.
    int activeTransfers() const;

signals:
    // 1 connecting, 2 host found, 3 connecting to host, 4 connected, 5 sending
    // request, 6 request sent, 7 receiving response, 8 response received,
    // 9 disconnecting, 10 disconnected, 11 error, 12 all data received.
    void StateChanged(int State);

private:
    struct Private;
    Private* d;
    int m_protocol = kProtocolHttp;
    int m_timeoutMs = 60000;
    QString m_caInfo;
    FetchResult m_lastResult;
};
