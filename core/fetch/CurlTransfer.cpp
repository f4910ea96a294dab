#include "fetch/CurlTransfer.h"

#include "fetch/CookieJar.h"
#include "fetch/CurlLibrary.h"
#include "fetch/FailureWording.h"
#include "fetch/ProxyFailure.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include <sys/socket.h>

namespace {

// Browsers give up on response headers far below this.
constexpr qint64 kMaxHeaderBytes = 256 * 1024;

// Gives 0 when curl has no figure, so that looks the same as no time spent; 1500 microseconds give
// 1.5. Curl counts these times from the start of the transfer, so connectMs includes nameLookupMs.
double microsToMs(const CurlLibrary* c, CURL* easy, CURLINFO info)
{
    curl_off_t value = 0;
    if (c->easy_getinfo(easy, info, &value) != CURLE_OK)
        return 0;
    return double(value) / 1000.0;
}

// OpenSSL prints a certificate's time as "Jan  1 00:00:00 2030 GMT".
QDateTime certificateTime(QString text)
{
    // simplified() folds the double blank before a one-digit day, so the example above becomes
    // "Jan 1 00:00:00 2030" once the zone is cut, which fits the format. The C locale keeps the
    // month names English.
    text = text.simplified();
    text.remove(QStringLiteral(" GMT"));
    QDateTime time = QLocale::c().toDateTime(text, QStringLiteral("MMM d HH:mm:ss yyyy"));
    // The text was parsed as local time; this keeps the clock reading and declares it UTC, where a
    // conversion would shift it.
    time.setTimeZone(QTimeZone::utc());
    return time;
}

// A header line as it goes on the wire: nothing that could end the line or
// begin another one, and a name of token characters only.
bool sendable(const HttpHeader& header)
{
    if (header.name.isEmpty())
        return false;
    for (const char ch : header.name) {
        const auto u = static_cast<unsigned char>(ch);
        if (u <= 0x20 || u >= 0x7f || ch == ':')
            return false;
    }
    return !header.value.contains('\r') && !header.value.contains('\n') &&
           !header.value.contains('\0');
}

} // namespace

CurlTransfer::CurlTransfer(const CurlLibrary* curl, const QElapsedTimer* slice,
                           StateReports* states)
    : m_curl(curl), m_states(states), m_body(slice)
{
}

CurlTransfer::~CurlTransfer()
{
    if (m_easy)
        m_curl->easy_cleanup(m_easy);
    if (m_headerList)
        m_curl->slist_free_all(m_headerList);
}

bool CurlTransfer::configure(const Options& options, const FetchRequest& request)
{
    const CurlLibrary* c = m_curl;
    CURL* e = c->easy_init();
    if (!e)
        return false;
    m_easy = e;
    m_cookies = request.cookies;
    m_result.effectiveUrl = request.url;
    c->easy_setopt(e, CURLOPT_PRIVATE, this);
    c->easy_setopt(e, CURLOPT_ERRORBUFFER, m_errorBuffer);
    c->easy_setopt(e, CURLOPT_URL, options.url.constData());
    c->easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    c->easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    c->easy_setopt(e, CURLOPT_DEFAULT_PROTOCOL, "http");
    c->easy_setopt(e, CURLOPT_FOLLOWLOCATION, options.followRedirects ? 1L : 0L);
    // A user name and password in the address answer Basic and Digest
    // challenges; curl sends them to no other host a redirect leads to.
    c->easy_setopt(e, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC | CURLAUTH_DIGEST));
    c->easy_setopt(e, CURLOPT_UNRESTRICTED_AUTH, 0L);
    // The cookie engine is on for every fetch: a page that sets a cookie and
    // sends the browser back to itself is read. The site's jar, when it has
    // one, goes in first and takes back what the fetch left.
    c->easy_setopt(e, CURLOPT_COOKIEFILE, "");
    if (m_cookies) {
        for (const QByteArray& line : m_cookies->lines())
            c->easy_setopt(e, CURLOPT_COOKIELIST, line.constData());
    }
    c->easy_setopt(e, CURLOPT_MAXREDIRS, options.maxRedirects);
    c->easy_setopt(e, CURLOPT_SSL_VERIFYPEER, options.certificateProbe ? 0L : 1L);
    c->easy_setopt(e, CURLOPT_SSL_VERIFYHOST, options.certificateProbe ? 0L : 2L);
    const QString caFile = request.caFile.isEmpty() ? options.caFile : request.caFile;
    if (!caFile.isEmpty())
        c->easy_setopt(e, CURLOPT_CAINFO, caFile.toLocal8Bit().constData());
    // The certificate's end of validity is read for every secure fetch.
    m_wantCertificates = options.url.startsWith("https:");
    if (m_wantCertificates)
        c->easy_setopt(e, CURLOPT_CERTINFO, 1L);
    if (options.certificateProbe)
        c->easy_setopt(e, CURLOPT_CONNECT_ONLY, 1L);
    // Compressed pages are inflated by the body reader, so only what it can
    // inflate is asked for and curl passes the bytes on untouched.
    c->easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip, deflate, br");
    c->easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    c->easy_setopt(e, CURLOPT_TIMEOUT_MS, long(qMax(0, options.timeoutMs)));
    c->easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Large pages in few reads: with libcurl's 16 KiB a 10 MiB page took 640
    // reads and as many turns of the loop, half the CPU of its check.
    c->easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024L);
    // A fresh connection per fetch, so that every fetch shows the whole
    // sequence of connection states.
    c->easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    // Giving up on a fetch must not wait for a slow name look-up to finish.
    c->easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
    const QByteArray agent =
        request.userAgent.isEmpty() ? QByteArray("Duvidar/1.0") : request.userAgent;
    c->easy_setopt(e, CURLOPT_USERAGENT, agent.constData());
    if (!request.referer.isEmpty())
        c->easy_setopt(e, CURLOPT_REFERER, request.referer.constData());
    configureRequest(options);
    configureProxy(options.proxy);
    c->easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(BodyReader::kMaxBytes));
    c->easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlTransfer::onWrite);
    c->easy_setopt(e, CURLOPT_WRITEDATA, this);
    c->easy_setopt(e, CURLOPT_HEADERFUNCTION, &CurlTransfer::onHeader);
    c->easy_setopt(e, CURLOPT_HEADERDATA, this);
    c->easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &CurlTransfer::onOpenSocket);
    c->easy_setopt(e, CURLOPT_OPENSOCKETDATA, this);
    c->easy_setopt(e, CURLOPT_PREREQFUNCTION, &CurlTransfer::onConnected);
    c->easy_setopt(e, CURLOPT_PREREQDATA, this);
    // The debug hook is the only place that tells when the request went out;
    // it is called only in verbose mode, and then instead of printing.
    c->easy_setopt(e, CURLOPT_DEBUGFUNCTION, &CurlTransfer::onDebug);
    c->easy_setopt(e, CURLOPT_DEBUGDATA, this);
    c->easy_setopt(e, CURLOPT_VERBOSE, 1L);
    return true;
}

void CurlTransfer::configureRequest(const Options& options)
{
    const CurlLibrary* c = m_curl;
    CURL* e = m_easy;
    bool typeGiven = false;
    for (const HttpHeader& header : options.headers) {
        if (!sendable(header))
            continue;
        typeGiven = typeGiven || header.name.compare("Content-Type", Qt::CaseInsensitive) == 0;
        // "Name;" is curl's way to send a header whose value is empty.
        const QByteArray line =
            header.value.isEmpty() ? header.name + ';' : header.name + ": " + header.value;
        m_headerList = c->slist_append(m_headerList, line.constData());
    }
    switch (options.method) {
    case HttpMethod::Get:
        break;
    case HttpMethod::Head:
        c->easy_setopt(e, CURLOPT_NOBODY, 1L);
        break;
    case HttpMethod::Post:
        c->easy_setopt(e, CURLOPT_POST, 1L);
        c->easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(options.body.size()));
        c->easy_setopt(e, CURLOPT_COPYPOSTFIELDS, options.body.constData());
        if (!typeGiven && !options.contentType.isEmpty()) {
            HttpHeader type{"Content-Type", options.contentType, false};
            if (sendable(type))
                m_headerList =
                    c->slist_append(m_headerList, ("Content-Type: " + type.value).constData());
        }
        // The body goes at once: waiting a second for "100 Continue" would
        // count against the site's time.
        m_headerList = c->slist_append(m_headerList, "Expect:");
        break;
    }
    if (m_headerList)
        c->easy_setopt(e, CURLOPT_HTTPHEADER, m_headerList);
}

void CurlTransfer::configureProxy(const ProxyChoice& proxy)
{
    const CurlLibrary* c = m_curl;
    CURL* e = m_easy;
    m_proxy = proxy;
    switch (proxy.kind) {
    case ProxyChoice::Kind::System:
        // curl reads http_proxy, https_proxy and no_proxy itself.
        return;
    case ProxyChoice::Kind::None:
        c->easy_setopt(e, CURLOPT_PROXY, "");
        return;
    case ProxyChoice::Kind::Http:
    case ProxyChoice::Kind::Socks5:
        break;
    }
    const QByteArray address = proxy.address();
    if (address.isEmpty()) {
        // A proxy without a host is no proxy to go to: the request goes nowhere else.
        c->easy_setopt(e, CURLOPT_PROXY, "http://proxy.invalid:1");
        return;
    }
    c->easy_setopt(e, CURLOPT_PROXY, address.constData());
    // The operator's proxy takes every address: the environment's exceptions are not theirs.
    c->easy_setopt(e, CURLOPT_NOPROXY, "");
    if (!proxy.user.isEmpty()) {
        c->easy_setopt(e, CURLOPT_PROXYUSERNAME, proxy.user.toUtf8().constData());
        c->easy_setopt(e, CURLOPT_PROXYPASSWORD, proxy.password.toUtf8().constData());
        c->easy_setopt(e, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC | CURLAUTH_DIGEST));
    }
}

// Any return other than the byte count makes curl stop with a write error, which is why finish()
// looks at the body's refusal before curl's code. A length of -1 tells the body reader that the
// size is unknown.
size_t CurlTransfer::onWrite(char* data, size_t size, size_t count, void* userp)
{
    auto* t = static_cast<CurlTransfer*>(userp);
    const size_t bytes = size * count;
    BodyReader& body = t->m_body;
    if (body.wantsReserve()) {
        curl_off_t length = -1;
        if (t->m_curl->easy_getinfo(t->m_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) !=
            CURLE_OK)
            length = -1;
        body.reserve(qint64(length));
    }
    return body.take(QByteArrayView(data, qsizetype(bytes))) ? bytes : CURL_WRITEFUNC_ERROR;
}

size_t CurlTransfer::onHeader(char* data, size_t size, size_t count, void* userp)
{
    auto* t = static_cast<CurlTransfer*>(userp);
    const size_t bytes = size * count;
    t->m_headerBytes += qint64(bytes);
    if (t->m_headerBytes > kMaxHeaderBytes) {
        t->m_headersTooLarge = true;
        return 0;
    }
    const QByteArray line = QByteArray(data, qsizetype(bytes)).trimmed();
    if (line.isEmpty()) {
        t->m_inResponseHeaders = false;
        t->m_headerBytes = 0;
        t->report(ConnectionState::ResponseReceived);
    } else if (!t->m_inResponseHeaders) {
        // The status line of a new response.
        t->m_inResponseHeaders = true;
        t->m_body.startResponse(line.split(' ').value(1).toLong());
        t->report(ConnectionState::ReceivingResponse);
    } else if (line.size() > 17 && line.left(17).toLower() == "content-encoding:") {
        t->m_body.readContentEncoding(line.mid(17));
    }
    return bytes;
}

curl_socket_t CurlTransfer::onOpenSocket(void* userp, curlsocktype, curl_sockaddr* address)
{
    auto* t = static_cast<CurlTransfer*>(userp);
    const curl_socket_t socket =
        ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (socket == CURL_SOCKET_BAD)
        return CURL_SOCKET_BAD;
    t->m_socketOpened = true;
    t->report(ConnectionState::HostResolved);
    t->report(ConnectionState::ConnectingToHost);
    return socket;
}

int CurlTransfer::onConnected(void* userp, char*, char*, int, int)
{
    auto* t = static_cast<CurlTransfer*>(userp);
    t->m_requestReported = false;
    t->report(ConnectionState::Connected);
    t->report(ConnectionState::SendingRequest);
    return CURL_PREREQFUNC_OK;
}

int CurlTransfer::onDebug(CURL*, curl_infotype type, char*, size_t, void* userp)
{
    auto* t = static_cast<CurlTransfer*>(userp);
    if (type == CURLINFO_HEADER_OUT && !t->m_requestReported) {
        t->m_requestReported = true;
        t->report(ConnectionState::RequestSent);
    }
    return 0;
}

// Leaves the members untouched when curl has no certificate data. The list belongs to the easy
// handle, so it is not freed here and must be read before finish() cleans the handle up.
void CurlTransfer::readCertificates()
{
    curl_certinfo* info = nullptr;
    if (m_curl->easy_getinfo(m_easy, CURLINFO_CERTINFO, &info) != CURLE_OK || !info ||
        info->num_of_certs < 1)
        return;
    m_certificateCount = info->num_of_certs;
    QString commonName;
    // The server's own certificate comes first.
    for (curl_slist* field = info->certinfo[0]; field; field = field->next) {
        const QString text = QString::fromUtf8(field->data);
        const qsizetype colon = text.indexOf(u':');
        const QString name = text.left(colon);
        const QString value = text.mid(colon + 1).trimmed();
        if (name == QLatin1StringView("Expire date")) {
            m_certificateExpiry = certificateTime(value);
        } else if (name == QLatin1StringView("X509v3 Subject Alternative Name")) {
            // "DNS:a, DNS:b" gives the two names "a" and "b".
            static const QRegularExpression dns(QStringLiteral("(?:DNS|IP Address):([^,\\s]+)"));
            for (auto it = dns.globalMatch(value); it.hasNext();)
                m_certificateNames << it.next().captured(1);
        } else if (name == QLatin1StringView("Subject")) {
            static const QRegularExpression cn(QStringLiteral("CN\\s*=\\s*([^,/]+)"));
            const QRegularExpressionMatch match = cn.match(value);
            if (match.hasMatch())
                commonName = match.captured(1).trimmed();
        }
    }
    // The common name counts only for a certificate without alternative names.
    if (m_certificateNames.isEmpty() && !commonName.isEmpty())
        m_certificateNames << commonName;
}

// Unlike the certificate list, the cookie list belongs to the caller and has to be freed. When the
// query fails the jar is left alone; when curl holds no cookies the jar is given an empty list.
void CurlTransfer::readCookies()
{
    if (!m_cookies)
        return;
    curl_slist* cookies = nullptr;
    if (m_curl->easy_getinfo(m_easy, CURLINFO_COOKIELIST, &cookies) != CURLE_OK)
        return;
    QList<QByteArray> lines;
    for (curl_slist* line = cookies; line; line = line->next)
        lines << QByteArray(line->data);
    m_curl->slist_free_all(cookies);
    m_cookies->replace(std::move(lines));
}

bool CurlTransfer::readProxyFailure(CURLcode code)
{
    const CurlLibrary* c = m_curl;
    CURL* e = m_easy;
    FetchResult& r = m_result;
    ProxyFailure::Seen seen;
    seen.code = code;
    c->easy_getinfo(e, CURLINFO_HTTP_CONNECTCODE, &seen.connectStatus);
    seen.responseStatus = r.httpStatus;
    c->easy_getinfo(e, CURLINFO_PROXY_ERROR, &seen.socksError);
    seen.ownProxy = m_proxy.isOwn();
    seen.gaveCredentials = !m_proxy.user.isEmpty();
    seen.connected = r.connectMs > 0;
    const std::optional<FailureWording::Verdict> verdict = ProxyFailure::verdict(seen);
    if (!verdict)
        return false;
    QString detail = m_errorBuffer[0] ? QString::fromUtf8(m_errorBuffer).trimmed()
                                      : QString::fromUtf8(c->easy_strerror(code));
    if (code == CURLE_OK)
        detail = QStringLiteral("the proxy answered HTTP %1").arg(r.httpStatus);
    r.error = FailureWording::reason(verdict->what, detail);
    r.failure = verdict->failure;
    // The status was the proxy's, not the site's.
    r.httpStatus = 0;
    return true;
}

void CurlTransfer::finish(CURLcode code, const QString& reason)
{
    const CurlLibrary* c = m_curl;
    CURL* e = m_easy;
    FetchResult& r = m_result;
    c->easy_getinfo(e, CURLINFO_RESPONSE_CODE, &r.httpStatus);
    c->easy_getinfo(e, CURLINFO_REDIRECT_COUNT, &m_redirects);
    char* text = nullptr;
    if (c->easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &text) == CURLE_OK && text)
        r.effectiveUrl = QString::fromUtf8(text);
    text = nullptr;
    if (c->easy_getinfo(e, CURLINFO_CONTENT_TYPE, &text) == CURLE_OK && text)
        r.contentType = QByteArray(text);
    r.nameLookupMs = microsToMs(c, e, CURLINFO_NAMELOOKUP_TIME_T);
    r.connectMs = microsToMs(c, e, CURLINFO_CONNECT_TIME_T);
    r.tlsMs = microsToMs(c, e, CURLINFO_APPCONNECT_TIME_T);
    r.firstByteMs = microsToMs(c, e, CURLINFO_STARTTRANSFER_TIME_T);
    r.totalMs = microsToMs(c, e, CURLINFO_TOTAL_TIME_T);
    if (m_wantCertificates)
        readCertificates();
    r.certificateExpiry = m_certificateExpiry;
    text = nullptr;
    if (r.httpStatus >= 300 && r.httpStatus < 400 &&
        c->easy_getinfo(e, CURLINFO_REDIRECT_URL, &text) == CURLE_OK && text)
        m_redirectTarget = QString::fromUtf8(text);
    readCookies();
    m_body.trim();
    r.bodyBytes = m_body.size();

    r.failure = FetchFailure::Other;
    if (!reason.isEmpty()) {
        r.error = reason;
    } else if (m_headersTooLarge) {
        r.error = FailureWording::reason(
            QStringLiteral(u"响应头过大"),
            QStringLiteral("the response headers go beyond %1 KiB").arg(kMaxHeaderBytes / 1024));
        r.failure = FetchFailure::Damaged;
    } else if (!m_body.refusal().isEmpty()) {
        r.error = m_body.refusal();
        r.failure = m_body.refusalKind();
    } else if (readProxyFailure(code)) {
        // The proxy's account, worded there.
    } else if (code != CURLE_OK) {
        const QString detail = m_errorBuffer[0] ? QString::fromUtf8(m_errorBuffer).trimmed()
                                                : QString::fromUtf8(c->easy_strerror(code));
        const FailureWording::Verdict verdict = FailureWording::forCurl(code, detail);
        r.error = FailureWording::reason(verdict.what, detail);
        r.failure = verdict.failure;
        r.certificateFault = verdict.certificate;
    } else if (r.httpStatus >= 400) {
        r.error = FailureWording::httpStatus(r.httpStatus);
        r.failure = FetchFailure::HttpStatus;
    } else if (m_body.isCutShort()) {
        r.error = FailureWording::reason(QStringLiteral(u"网页不完整"),
                                         QStringLiteral("the compressed page is cut short"));
        r.failure = FetchFailure::Damaged;
    }
    r.ok = r.error.isEmpty();
    if (r.ok)
        r.failure = FetchFailure::None;
    c->easy_cleanup(e);
    m_easy = nullptr;
    m_done = true;
}
