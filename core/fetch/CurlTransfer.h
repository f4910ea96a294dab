#pragma once

#include "fetch/BodyReader.h"
#include "fetch/ConnectionState.h"
#include "fetch/FetchRequest.h"
#include "fetch/FetchResult.h"
#include "fetch/ProxyChoice.h"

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
        // This transfer's own request: a redirect this side follows may
        // change the method, and leaves the secret headers out on the way
        // to another server.
        HttpMethod method = HttpMethod::Get;
        QByteArray body;
        QByteArray contentType;
        QList<HttpHeader> headers;
        bool followRedirects = true;
        ProxyChoice proxy;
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
    // Where a redirect that was not followed points; empty without one.
    const QString& redirectTarget() const { return m_redirectTarget; }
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
    void configureRequest(const Options& options);
    void configureProxy(const ProxyChoice& proxy);
    // A failure on the way through the proxy, worded for the operator into
    // the result; false when the failure, if any, was not the proxy's.
    bool readProxyFailure(CURLcode code);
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
    QString m_redirectTarget;
    ProxyChoice m_proxy;
    // The request's headers as curl holds them, until the handle goes.
    curl_slist* m_headerList = nullptr;
    FetchResult m_result;
    QDateTime m_certificateExpiry;
    QStringList m_certificateNames;
    int m_certificateCount = 0;
};
