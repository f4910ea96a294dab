#pragma once

#include "fetch/BodyReader.h"
#include "fetch/ConnectionState.h"
#include "fetch/FetchResult.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <curl/curl.h>

#include <functional>
#include <memory>

class CookieJar;
struct CurlLibrary;
struct FetchRequest;

// One transfer of libcurl's: its easy handle, what its callbacks see (the
// connection states as they pass, the response headers, the body) and, once
// it is over, what it came to.
class CurlTransfer : public std::enable_shared_from_this<CurlTransfer>
{
public:
    // A connection state and the transfer that saw it; the transfer may be
    // gone by the time the state goes out.
    struct StateReport
    {
        std::weak_ptr<CurlTransfer> from;
        ConnectionState state = ConnectionState::None;
    };
    using StateReports = QList<StateReport>;

    struct Options
    {
        QByteArray url; // as it goes to the network
        int timeoutMs = 60000;
        long maxRedirects = 10;
        QString caFile;
        // Only the handshake, without checking the certificate, to read
        // what it holds after it was refused.
        bool certificateProbe = false;
    };

    // `states` collects the connection states the callbacks see, for the
    // driver to pass on once curl has returned.
    CurlTransfer(const CurlLibrary* curl, const QElapsedTimer* slice, StateReports* states);
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    bool configure(const Options& options, const FetchRequest& request);
    CURL* easy() const { return m_easy; }
    BodyReader& body() { return m_body; }

    // Records the outcome and lets go of the easy handle; `reason` overrides
    // curl's verdict for a transfer given up from outside. Cookies go back
    // into the request's jar.
    void finish(CURLcode code, const QString& reason);
    bool isDone() const { return m_done; }
    bool socketOpened() const { return m_socketOpened; }
    FetchResult& result() { return m_result; }
    long redirects() const { return m_redirects; }
    // What the certificate holds, when it was read (see Options).
    QDateTime certificateExpiry() const { return m_certificateExpiry; }
    const QStringList& certificateNames() const { return m_certificateNames; }
    // How many certificates the server sent.
    int certificateCount() const { return m_certificateCount; }

    // Told of each connection state this transfer sees, once curl has returned.
    std::function<void(ConnectionState)> onState;
    // Called once the transfer is over, from the driver: whoever acts on it
    // does so from the event loop, after the states have gone out.
    std::function<void()> onDone;
    // Collects a state for the driver to pass on.
    void report(ConnectionState state) { m_states->append({weak_from_this(), state}); }
    // curl is done, but the body is still being inflated.
    bool curlDone = false;
    CURLcode curlCode = CURLE_OK;
    bool inflateScheduled = false;

private:
    static size_t onWrite(char* data, size_t size, size_t count, void* userp);
    static size_t onHeader(char* data, size_t size, size_t count, void* userp);
    static curl_socket_t onOpenSocket(void* userp, curlsocktype, curl_sockaddr* address);
    static int onConnected(void* userp, char*, char*, int, int);
    static int onDebug(CURL*, curl_infotype type, char*, size_t, void* userp);

    void readCertificates();
    void readCookies();

    const CurlLibrary* m_curl;
    StateReports* m_states;
    CURL* m_easy = nullptr;
    CookieJar* m_cookies = nullptr;
    BodyReader m_body;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
    bool m_done = false;
    bool m_socketOpened = false;
    bool m_requestReported = false;
    bool m_inResponseHeaders = false;
    bool m_wantCertificates = false;
    // Header bytes of the response under way: a server that sends them on
    // and on is cut off.
    qint64 m_headerBytes = 0;
    bool m_headersTooLarge = false;
    long m_redirects = 0;
    FetchResult m_result;
    QDateTime m_certificateExpiry;
    QStringList m_certificateNames;
    int m_certificateCount = 0;
};
