#include "fetch/PageFetcher.h"

#include "fetch/CurlLibrary.h"
#include "fetch/CurlTransfer.h"
#include "fetch/FailureWording.h"
#include "fetch/MetaRefresh.h"
#include "fetch/PageAddress.h"
#include "fetch/TransferDriver.h"

#include <QEventLoop>
#include <QPointer>
#include <QUrl>

#include <utility>

struct PageFetcher::Attempt
{
    FetchResult result;
    long redirects = 0;
    QStringList certificateNames;
    int certificateCount = 0;
    // False when the fetcher went away while the transfer waited.
    bool fetcherAlive = true;
};

PageFetcher::PageFetcher(QObject* parent)
    : QObject(parent), m_driver(new TransferDriver(
                           [this, alive = QPointer<PageFetcher>(this)](ConnectionState state) {
                               // A listener may delete the fetcher, and with it this very
                               // function: what tells of it must outlive the signal.
                               const QPointer<PageFetcher> self = alive;
                               emit stateChanged(state);
                               return !self.isNull();
                           },
                           this))
{
    setObjectName(QStringLiteral("Inet1"));
}

PageFetcher::~PageFetcher()
{
    // Waiting fetches find their transfer over when their loop returns, and
    // must not hear from an object that is going away.
    m_driver->abandonAll(FailureWording::reason(QStringLiteral(u"抓取已取消"),
                                                QStringLiteral("the fetcher was closed")));
}

int PageFetcher::activeTransfers() const
{
    return m_driver->activeTransfers();
}

FetchResult PageFetcher::fetchPage(const QString& url)
{
    FetchRequest request;
    request.url = url;
    return fetchPage(request);
}

FetchResult PageFetcher::finished(FetchResult result)
{
    m_lastResult = result;
    m_lastResult.page = Page();
    return result;
}

namespace {

FetchResult failed(const QString& url, const QString& reason, FetchFailure kind)
{
    FetchResult result;
    result.effectiveUrl = url;
    result.error = reason;
    result.failure = kind;
    return result;
}

bool sameServer(const QUrl& a, const QUrl& b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() &&
           a.port(a.scheme() == QLatin1StringView("https") ? 443 : 80) ==
               b.port(b.scheme() == QLatin1StringView("https") ? 443 : 80);
}

} // namespace

FetchResult PageFetcher::fetchPage(const FetchRequest& request)
{
    // The address goes to the network as a browser would send it; the caller
    // keeps it as typed.
    const PageAddress::Parsed parsed = PageAddress::parse(request.url);
    if (!parsed.ok) {
        m_driver->report(ConnectionState::Connecting);
        m_driver->report(ConnectionState::Failed);
        QPointer<PageFetcher> alive(this);
        const FetchResult result =
            failed(request.url, FailureWording::reason(QStringLiteral(u"网址无效"), parsed.problem),
                   FetchFailure::BadAddress);
        if (!m_driver->flushStates() || !alive)
            return result;
        return finished(result);
    }
    const QUrl first = QUrl::fromEncoded(parsed.url);
    QByteArray address = parsed.url;
    QStringList refreshedFrom;
    long redirectsLeft = kMaxRedirects;
    for (;;) {
        Attempt attempt = transfer(address, request, redirectsLeft, false);
        FetchResult& result = attempt.result;
        result.refreshedFrom = refreshedFrom;
        if (!attempt.fetcherAlive)
            return result;
        if (!result.ok) {
            if (result.failure == FetchFailure::Certificate && !explainCertificate(request, result))
                return result;
            return finished(std::move(result));
        }
        const std::optional<QString> target = MetaRefresh::target(result.page);
        if (!target)
            return finished(std::move(result));
        redirectsLeft -= attempt.redirects + 1;
        if (redirectsLeft < 0) {
            FetchResult tooMany = failed(
                result.effectiveUrl,
                FailureWording::reason(QStringLiteral(u"重定向次数过多"),
                                       QStringLiteral("more than %1 redirects, the last by a "
                                                      "refresh meta element")
                                           .arg(kMaxRedirects)),
                FetchFailure::TooManyRedirects);
            tooMany.refreshedFrom = refreshedFrom << result.effectiveUrl;
            return finished(std::move(tooMany));
        }
        QUrl next = QUrl(result.effectiveUrl).resolved(QUrl(*target));
        // The address's user name and password go along only to the server
        // they were given for, as with a redirect.
        if (next.userInfo().isEmpty() && sameServer(next, first)) {
            next.setUserName(first.userName());
            next.setPassword(first.password());
        }
        refreshedFrom << result.effectiveUrl;
        address = next.toEncoded();
    }
}

PageFetcher::Attempt PageFetcher::transfer(const QByteArray& address, const FetchRequest& request,
                                           long maxRedirects, bool certificateProbe)
{
    Attempt attempt;
    if (!m_driver->ready()) {
        const QString loadError = CurlLibrary::loadError();
        attempt.result =
            failed(request.url,
                   FailureWording::reason(
                       QStringLiteral(u"无法打开网页"),
                       QStringLiteral("libcurl could not be loaded") +
                           (loadError.isEmpty() ? QString() : QStringLiteral(": ") + loadError)),
                   FetchFailure::Other);
        return attempt;
    }
    const TransferDriver::TransferPtr t = m_driver->newTransfer();
    CurlTransfer::Options options;
    options.url = address;
    options.timeoutMs = m_timeoutMs;
    options.maxRedirects = maxRedirects;
    options.caFile = m_caFile;
    options.certificateProbe = certificateProbe;
    if (!t->configure(options, request)) {
        attempt.result =
            failed(request.url,
                   FailureWording::reason(QStringLiteral(u"无法打开网页"),
                                          QStringLiteral("the fetcher could not be set up")),
                   FetchFailure::Other);
        return attempt;
    }
    if (!m_driver->start(t)) {
        t->finish(CURLE_FAILED_INIT,
                  FailureWording::reason(QStringLiteral(u"无法打开网页"),
                                         QStringLiteral("the fetch could not be started")));
        attempt.result = t->result();
        return attempt;
    }
    QPointer<PageFetcher> alive(this);
    if (!certificateProbe) {
        m_driver->report(ConnectionState::Connecting);
        m_driver->flushStates();
    }
    if (alive && !t->isDone()) {
        QEventLoop loop;
        t->loop = &loop;
        loop.exec();
        t->loop = nullptr;
    }
    // Only an application-wide quit ends the loop of an unfinished transfer.
    if (alive && !t->isDone()) {
        m_driver->abandon(t,
                          FailureWording::reason(QStringLiteral(u"抓取已取消"),
                                                 QStringLiteral("the program is quitting")),
                          true);
        m_driver->flushStates();
    }
    attempt.fetcherAlive = !alive.isNull();
    attempt.result = std::move(t->result());
    attempt.redirects = t->redirects();
    attempt.certificateNames = t->certificateNames();
    attempt.certificateCount = t->certificateCount();
    if (attempt.result.ok && !certificateProbe)
        // The transfer is over and nothing else reads its body.
        attempt.result.page = Page::fromBody(t->body().takeBody(), attempt.result.contentType);
    return attempt;
}

bool PageFetcher::explainCertificate(const FetchRequest& request, FetchResult& result)
{
    if (result.certificateFault != CertificateFault::Expired &&
        result.certificateFault != CertificateFault::NameMismatch &&
        result.certificateFault != CertificateFault::MissingIntermediate)
        return true;
    // The refused handshake told nothing of what the certificate holds; a
    // second one that does not check it, and sends no request, reads its
    // dates and names.
    QUrl server(result.effectiveUrl);
    server.setUserInfo(QString());
    const Attempt probe = transfer(server.toEncoded(), request, 0, true);
    if (!probe.fetcherAlive)
        return false;
    if (!probe.result.ok)
        return true;
    result.certificateExpiry = probe.result.certificateExpiry;
    // OpenSSL has the same words for a server that left out the certificate
    // between its own and a trusted authority, and for a chain whose
    // authority is not trusted; a server that sent more than its own
    // certificate did not leave it out.
    if (result.certificateFault == CertificateFault::MissingIntermediate &&
        probe.certificateCount > 1) {
        result.error =
            FailureWording::certificateText(CertificateFault::UntrustedIssuer) +
            result.error.mid(
                FailureWording::certificateText(CertificateFault::MissingIntermediate).size());
        result.certificateFault = CertificateFault::UntrustedIssuer;
        return true;
    }
    result.error =
        FailureWording::certificateFacts(result.error, result.certificateFault,
                                         probe.result.certificateExpiry, probe.certificateNames);
    return true;
}

QString PageFetcher::libraryVersion()
{
    const CurlLibrary* c = CurlLibrary::get();
    return c ? QString::fromLatin1(c->version_info(CURLVERSION_NOW)->version)
             : QStringLiteral(u"（无法加载：%1）").arg(CurlLibrary::loadError());
}
