/*
 * Carries one fetch from the typed address to a final FetchResult, through as many transfers as
 * redirects, meta refreshes and a second look at a refused certificate call for. Each transfer
 * that startTransfer() sets going comes back through the event loop to transferDone(), which hands
 * the outcome to probeDone(), followHere() or pageDone(); these either start the next transfer or
 * call end(). Between transfers the members keep the redirects left, the method in force, whether
 * secret headers may be sent and the pages refreshed from. At most one transfer is held at a time.
 * Callbacks and slots may outlive or delete the fetch, hence the QPointer checks around them.
 */
#include "fetch/PageFetch.h"

#include "fetch/CurlLibrary.h"
#include "fetch/CurlTransfer.h"
#include "fetch/FailureWording.h"
#include "fetch/MetaRefresh.h"
#include "fetch/PageAddress.h"
#include "fetch/PageFetcher.h"
#include "fetch/TransferDriver.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// Sets no `ok`, so the result counts as failed by FetchResult's own default.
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

// The redirect budget is set once here and spent by HTTP redirects and meta refreshes alike, so a
// chain mixing the two cannot exceed it.
PageFetch::PageFetch(PageFetcher* fetcher, TransferDriver* driver, FetchRequest request,
                     Options options)
    : m_fetcher(fetcher), m_driver(driver), m_request(std::move(request)),
      m_options(std::move(options)), m_redirectsLeft(PageFetcher::kMaxRedirects)
{
}

PageFetch::~PageFetch()
{
    if (m_fetcher)
        m_fetcher->forget(this);
    // The callbacks are cleared before the driver gives the transfer up, so that nothing it
    // reports on the way reaches an object half destroyed.
    if (m_transfer && !m_transfer->isDone()) {
        m_transfer->onDone = nullptr;
        m_transfer->onState = nullptr;
        m_driver->abandon(m_transfer,
                          FailureWording::reason(QStringLiteral(u"抓取已取消"),
                                                 QStringLiteral("the fetch was given up")),
                          false);
    }
}

void PageFetch::begin()
{
    // The address goes to the network as a browser would send it; the caller
    // keeps it as typed.
    const Result<QByteArray> parsed = PageAddress::parse(m_request.url);
    if (!parsed.ok()) {
        FetchResult result = failed(
            m_request.url, FailureWording::reason(QStringLiteral(u"网址无效"), parsed.error().text),
            FetchFailure::BadAddress);
        // Told from the event loop, as a transfer's states are.
        QTimer::singleShot(0, this, [this, result = std::move(result)]() mutable {
            // Slots on either signal may delete this fetch, so it is looked at again after each
            // emit and before any member is touched.
            const QPointer<PageFetch> alive(this);
            for (const ConnectionState state :
                 {ConnectionState::Connecting, ConnectionState::Failed}) {
                if (m_fetcher)
                    emit m_fetcher->stateChanged(state);
                if (!alive)
                    return;
                emit stateChanged(state);
                if (!alive)
                    return;
            }
            end(std::move(result));
        });
        return;
    }
    m_first = QUrl::fromEncoded(*parsed);
    m_method = m_request.method;
    // With a secret header in the request, each redirect is followed by followHere() as a transfer
    // of its own, which lets every hop decide anew whether the secret headers go along.
    m_redirectsHere = m_request.followRedirects &&
                      std::any_of(m_request.headers.cbegin(), m_request.headers.cend(),
                                  [](const HttpHeader& header) { return header.secret; });
    // The hops are separate transfers, so a request without a cookie jar gets this fetch's own one
    // to share among them.
    if (m_redirectsHere && !m_request.cookies)
        m_request.cookies = &m_ownJar;
    startTransfer(*parsed, m_redirectsLeft, false);
}

// Every failure to start is told later from the event loop, through the same pageDone() or
// probeDone() that a finished transfer reaches, so callers need no error path of their own.
void PageFetch::startTransfer(const QByteArray& address, long maxRedirects, bool certificateProbe)
{
    // Set before anything can fail, since both the failure path below and transferDone() choose
    // their handler by it.
    m_probing = certificateProbe;
    const auto fail = [this](const QString& detail) {
        QTimer::singleShot(0, this, [this, detail] {
            FetchResult result = failed(
                m_request.url, FailureWording::reason(QStringLiteral(u"无法打开网页"), detail),
                FetchFailure::Other);
            if (m_probing)
                probeDone(result, {}, 0);
            else
                pageDone(std::move(result), 0);
        });
    };
    if (!m_driver->ready()) {
        const QString loadError = CurlLibrary::loadError();
        fail(QStringLiteral("libcurl could not be loaded") +
             (loadError.isEmpty() ? QString() : QStringLiteral(": ") + loadError));
        return;
    }
    m_transfer = m_driver->newTransfer();
    CurlTransfer::Options options;
    options.url = address;
    options.timeoutMs = m_request.timeoutMs > 0 ? m_request.timeoutMs : m_options.timeoutMs;
    options.maxRedirects = maxRedirects;
    options.caFile = m_request.caFile.isEmpty() ? m_options.caFile : m_request.caFile;
    options.certificateProbe = certificateProbe;
    // A proxy set in the request wins even when it is empty; the general option counts only where
    // the request says nothing.
    options.proxy = m_request.proxy.value_or(m_options.proxy);
    // A certificate probe gets no method, body or headers of the request, so neither form data nor
    // secret headers go out on a connection whose certificate is not checked.
    if (!certificateProbe) {
        options.method = m_method;
        if (m_method == HttpMethod::Post) {
            options.body = m_request.body;
            options.contentType = m_request.contentType;
        }
        for (const HttpHeader& header : std::as_const(m_request.headers))
            if (!header.secret || m_sendSecrets)
                options.headers.append(header);
        // Off when followHere() takes the redirects, as the 3xx answer itself must then come back
        // to transferDone().
        options.followRedirects = m_request.followRedirects && !m_redirectsHere;
    }
    if (!m_transfer->configure(options, m_request)) {
        m_transfer.reset();
        fail(QStringLiteral("the fetcher could not be set up"));
        return;
    }
    const QPointer<PageFetch> self(this);
    m_transfer->onDone = [self] {
        // After curl has returned and the transfer's last states are out.
        if (self)
            QMetaObject::invokeMethod(self.data(), &PageFetch::transferDone, Qt::QueuedConnection);
    };
    // The second look at a certificate tells its states too, as part of the fetch.
    m_transfer->onState = [self](ConnectionState state) {
        if (self)
            emit self->stateChanged(state);
    };
    if (!m_driver->start(m_transfer)) {
        // Without this a late onDone could report the same transfer a second time, beside the
        // failure told below.
        m_transfer->onDone = nullptr;
        m_transfer.reset();
        fail(QStringLiteral("the fetch could not be started"));
        return;
    }
    if (!certificateProbe) {
        m_transfer->report(ConnectionState::Connecting);
        m_driver->flushStatesLater();
    }
}

void PageFetch::transferDone()
{
    // The call was queued, so abandon() may have dropped the transfer in the meantime; the late
    // call then finds nothing to do.
    if (!m_transfer || !m_transfer->isDone())
        return;
    // The member is emptied first because the handlers below may start the next transfer and store
    // it there; `t` keeps the finished one alive until this method returns.
    const std::shared_ptr<CurlTransfer> t = std::exchange(m_transfer, nullptr);
    FetchResult result = std::move(t->result());
    if (m_probing) {
        probeDone(result, t->certificateNames(), t->certificateCount());
        return;
    }
    if (m_redirectsHere && result.ok && followHere(result, t->redirectTarget()))
        return;
    if (result.ok)
        // The transfer is over and nothing else reads its body.
        result.page = Page::fromBody(t->body().takeBody(), result.contentType);
    pageDone(std::move(result), t->redirects());
}

void PageFetch::pageDone(FetchResult result, long redirects)
{
    result.refreshedFrom = m_refreshedFrom;
    if (!result.ok) {
        if (result.failure == FetchFailure::Certificate &&
            (result.certificateFault == CertificateFault::Expired ||
             result.certificateFault == CertificateFault::NameMismatch ||
             result.certificateFault == CertificateFault::MissingIntermediate)) {
            // The refused handshake told nothing of what the certificate
            // holds; a second one that does not check it, and sends no
            // request, reads its dates and names.
            m_refused = std::move(result);
            // The user name and password are taken out of the address, as the probe needs only the
            // server.
            QUrl server(m_refused.effectiveUrl);
            server.setUserInfo(QString());
            startTransfer(server.toEncoded(), 0, true);
            return;
        }
        end(std::move(result));
        return;
    }
    // A request that does not follow redirects does not follow refreshes either: the page with the
    // refresh element is then the result.
    const std::optional<QString> target =
        m_request.followRedirects ? MetaRefresh::target(result.page) : std::optional<QString>();
    if (!target) {
        end(std::move(result));
        return;
    }
    // Pays for the redirects that led to this page plus the refresh itself: with 5 left, a page
    // reached after 2 redirects leaves 5 - 3 = 2 for the next transfer.
    m_redirectsLeft -= redirects + 1;
    if (m_redirectsLeft < 0) {
        FetchResult tooMany =
            failed(result.effectiveUrl,
                   FailureWording::reason(QStringLiteral(u"重定向次数过多"),
                                          QStringLiteral("more than %1 redirects, the last by a "
                                                         "refresh meta element")
                                              .arg(PageFetcher::kMaxRedirects)),
                   FetchFailure::TooManyRedirects);
        tooMany.refreshedFrom = m_refreshedFrom << result.effectiveUrl;
        end(std::move(tooMany));
        return;
    }
    QUrl next = QUrl(result.effectiveUrl).resolved(QUrl(*target));
    // The address's user name and password go along only to the server they
    // were given for, as with a redirect.
    if (next.userInfo().isEmpty() && sameServer(next, m_first)) {
        next.setUserName(m_first.userName());
        next.setPassword(m_first.password());
    }
    m_refreshedFrom << result.effectiveUrl;
    // A browser goes to a refresh's page with GET.
    if (m_method == HttpMethod::Post)
        m_method = HttpMethod::Get;
    // Measured against the first server, not the previous one: a chain from A to B and back to A
    // sends the secret headers to A again, but not to B.
    m_sendSecrets = sameServer(next, m_first);
    startTransfer(next.toEncoded(), m_redirectsLeft, false);
}

// Returns true when it has settled what comes next, by starting the next hop or by ending the
// fetch with an error; the caller must then leave the result alone. False means the answer is no
// redirect to follow and is treated as the page.
bool PageFetch::followHere(const FetchResult& result, const QString& target)
{
    if (result.httpStatus < 300 || result.httpStatus >= 400 || target.isEmpty())
        return false;
    // Counted before the hop is made: with 1 left the hop still goes out and leaves 0, and the
    // redirect after that ends the fetch.
    if (--m_redirectsLeft < 0) {
        FetchResult tooMany =
            failed(result.effectiveUrl,
                   FailureWording::reason(
                       QStringLiteral(u"重定向次数过多"),
                       QStringLiteral("more than %1 redirects").arg(PageFetcher::kMaxRedirects)),
                   FetchFailure::TooManyRedirects);
        end(std::move(tooMany));
        return true;
    }
    QUrl next = QUrl(result.effectiveUrl).resolved(QUrl(target));
    if (next.userInfo().isEmpty() && sameServer(next, m_first)) {
        next.setUserName(m_first.userName());
        next.setPassword(m_first.password());
    }
    // As browsers and curl do: 303 always, and 301 and 302 after a POST, go
    // on with GET; 307 and 308 repeat the request as it was.
    const long status = result.httpStatus;
    // A POST answered with 302 goes on as GET, so startTransfer() leaves out its body; after 307
    // it stays a POST and the body is sent again. HEAD stays HEAD even after 303.
    if ((status == 303 && m_method != HttpMethod::Head) ||
        ((status == 301 || status == 302) && m_method == HttpMethod::Post))
        m_method = HttpMethod::Get;
    m_sendSecrets = sameServer(next, m_first);
    startTransfer(next.toEncoded(), m_redirectsLeft, false);
    return true;
}

void PageFetch::probeDone(const FetchResult& probe, const QStringList& names, int count)
{
    // The fetch ends with the refusal whatever the probe finds; the probe only adds detail, and
    // when it fails the first error stands as it was.
    FetchResult result = std::move(m_refused);
    if (probe.ok) {
        result.certificateExpiry = probe.certificateExpiry;
        // OpenSSL has the same words for a server that left out the
        // certificate between its own and a trusted authority, and for a
        // chain whose authority is not trusted; a server that sent more than
        // its own certificate did not leave it out.
        if (result.certificateFault == CertificateFault::MissingIntermediate && count > 1) {
            // Swaps the opening words of the error and keeps the rest, which relies on the text
            // starting with the exact wording for MissingIntermediate.
            result.error =
                FailureWording::certificateText(CertificateFault::UntrustedIssuer) +
                result.error.mid(
                    FailureWording::certificateText(CertificateFault::MissingIntermediate).size());
            result.certificateFault = CertificateFault::UntrustedIssuer;
        } else {
            result.error = FailureWording::certificateFacts(result.error, result.certificateFault,
                                                            probe.certificateExpiry, names);
        }
    }
    end(std::move(result));
}

void PageFetch::end(FetchResult result)
{
    // The result and the done flag are in place before anyone is told, so that the fetcher, the
    // waiter and slots on finished() can read them. The signal comes last, with no member used
    // after it, as a slot may delete the fetch.
    m_result = std::move(result);
    m_done = true;
    if (m_fetcher)
        m_fetcher->fetchEnded(this);
    if (m_waiter)
        m_waiter->quit();
    emit finished();
}

// Ends the fetch at once on the caller's behalf, without emitting finished().
void PageFetch::abandon(const QString& reason, bool reportStates)
{
    if (m_transfer) {
        // Keeps the driver's abandon from queuing a transferDone() for a fetch that is settled
        // here.
        m_transfer->onDone = nullptr;
        if (!reportStates)
            m_transfer->onState = nullptr;
        m_driver->abandon(m_transfer, reason, reportStates);
        m_result = std::move(m_transfer->result());
        m_transfer.reset();
    } else {
        m_result = failed(m_request.url, reason, FetchFailure::Other);
    }
    m_done = true;
    // Flushing the states runs slots that may delete this fetch, so it is checked before the
    // fetcher and the waiter are told.
    const QPointer<PageFetch> alive(this);
    if (reportStates && !m_driver->flushStates())
        return;
    if (!alive)
        return;
    if (m_fetcher)
        m_fetcher->fetchEnded(this);
    if (m_waiter)
        m_waiter->quit();
}
