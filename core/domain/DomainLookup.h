#pragma once

#include "Result.h"
#include "domain/DomainSources.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <chrono>

class PageFetch;
class PageFetcher;
class WhoisQuery;

// One question to a registry about one domain: RDAP over the program's
// fetcher ("<base>domain/<name>") or WHOIS on its port. Ends with exactly
// one finished(), from the event loop; deleting it gives the question up.
class DomainLookup : public QObject
{
    Q_OBJECT
public:
    DomainLookup(PageFetcher* fetcher, QObject* parent = nullptr);

    void start(const QString& domain, const DomainSources::Source& source,
               std::chrono::milliseconds timeout);

signals:
    void finished(const Result<QDateTime>& expiry);

private:
    void rdapDone();
    void whoisDone(const Result<QByteArray>& answer);

    PageFetcher* m_fetcher;
    PageFetch* m_fetch = nullptr;
    WhoisQuery* m_whois = nullptr;
};
