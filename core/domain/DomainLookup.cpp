/*
 * Asks one registry server for a domain's expiry date and hands back a date or an error through
 * finished(). start() picks RDAP or WHOIS by the source's kind; each reply handler turns a failed
 * exchange into an error and passes a good answer to ExpiryReading.
 */
#include "domain/DomainLookup.h"

#include "domain/ExpiryReading.h"
#include "domain/WhoisQuery.h"
#include "fetch/PageFetch.h"
#include "fetch/PageFetcher.h"

DomainLookup::DomainLookup(PageFetcher* fetcher, QObject* parent)
    : QObject(parent), m_fetcher(fetcher)
{
}

void DomainLookup::start(const QString& domain, const DomainSources::Source& source,
                         std::chrono::milliseconds timeout)
{
    using Kind = DomainSources::Source::Kind;
    if (source.kind == Kind::Rdap) {
        FetchRequest request;
        request.url = source.address + QStringLiteral("domain/") + domain;
        request.timeoutMs = int(timeout.count());
        m_fetch = m_fetcher->start(request, this);
        connect(m_fetch, &PageFetch::finished, this, &DomainLookup::rdapDone);
        return;
    }
    if (source.kind == Kind::Whois) {
        m_whois = new WhoisQuery(this);
        connect(m_whois, &WhoisQuery::finished, this, &DomainLookup::whoisDone);
        m_whois->start(source.address, domain, timeout);
        return;
    }
    // Queued, so finished() comes only after start() has returned. With this object as the
    // context, the call is dropped if the lookup is deleted first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            emit finished(Result<QDateTime>(
                Error{ErrorKind::NotFound, QStringLiteral("没有可查询该域名的服务器")}));
        },
        Qt::QueuedConnection);
}

void DomainLookup::rdapDone()
{
    const FetchResult result = m_fetch->takeResult();
    if (!result.ok) {
        // A 404 is the server's answer that it has no such domain, so it is kept apart from
        // failures such as a timeout.
        emit finished(Result<QDateTime>(
            Error{result.httpStatus == 404 ? ErrorKind::NotFound : ErrorKind::Other,
                  QStringLiteral("RDAP 查询失败：") + result.error}));
        return;
    }
    emit finished(ExpiryReading::fromRdap(result.page.bytes()));
}

void DomainLookup::whoisDone(const Result<QByteArray>& answer)
{
    if (!answer) {
        emit finished(Result<QDateTime>(answer.error()));
        return;
    }
    emit finished(ExpiryReading::fromWhois(*answer));
}
