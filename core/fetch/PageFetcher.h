#pragma once

#include "fetch/BodyReader.h"
#include "fetch/ConnectionState.h"
#include "fetch/FetchRequest.h"
#include "fetch/FetchResult.h"

#include <QObject>
#include <QString>

class TransferDriver;

// The page fetcher (objectName "Inet1"): fetches one page over HTTP or HTTPS
// with libcurl. fetchPage is synchronous for its caller, but the transfer is
// driven from the Qt event loop (a nested one while the caller waits), so
// timers, clicks and the fetcher's own stateChanged events are handled while
// it waits. Several fetches may be in flight at once (one nested in another's
// wait); each returns its own page. A page that forwards with a refresh meta
// element of up to ten seconds is followed as a redirect would be.
class PageFetcher : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxBodyBytes = BodyReader::kMaxBytes;
    // Redirects, by status or by refresh, that one fetch follows.
    static constexpr long kMaxRedirects = 10;

    explicit PageFetcher(QObject* parent = nullptr);
    ~PageFetcher() override;

    // The version of the transfer library in use.
    static QString libraryVersion();

    // Whole-transfer time-out in seconds (60 in the program).
    void setRequestTimeout(int seconds) { m_timeoutMs = seconds * 1000; }
    // Finer control for tests; the program only uses seconds.
    void setRequestTimeoutMs(int ms) { m_timeoutMs = ms; }

    // A certificate authority file (PEM) trusted besides the system store for
    // every fetch whose request names none.
    void setCaFile(const QString& path) { m_caFile = path; }

    // Fetches what `request` asks for (an address without a scheme is taken
    // as http) and returns the page, or why there is none.
    FetchResult fetchPage(const FetchRequest& request);
    FetchResult fetchPage(const QString& url);

    // What the latest fetch that ended saw, without its page.
    const FetchResult& lastResult() const { return m_lastResult; }

    // How many transfers are under way right now.
    int activeTransfers() const;

signals:
    void stateChanged(ConnectionState state);

private:
    struct Attempt;
    // One transfer of `address` (ASCII, as it goes to the network).
    Attempt transfer(const QByteArray& address, const FetchRequest& request, long maxRedirects,
                     bool certificateProbe);
    // Reads what a refused certificate holds, for the reason to name it;
    // false when the fetcher went away meanwhile.
    bool explainCertificate(const FetchRequest& request, FetchResult& result);
    FetchResult finished(FetchResult result);

    TransferDriver* m_driver;
    int m_timeoutMs = 60000;
    QString m_caFile;
    FetchResult m_lastResult;
};
