#pragma once

#include "fetch/FetchResult.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <curl/curl.h>

// How a failed fetch is told: what went wrong in Chinese, for the operator,
// with the technical detail after it in parentheses, for whoever looks closer.
class FailureWording
{
public:
    struct Verdict
    {
        FetchFailure failure = FetchFailure::Other;
        QString what;
        CertificateFault certificate = CertificateFault::None;
    };

    // "what（detail）", or `what` alone without a detail.
    static QString reason(const QString& what, const QString& detail);
    // The kind of failure and its description for a curl error and curl's own words on it.
    static Verdict forCurl(CURLcode code, const QString& detail);
    // Which fault of a certificate curl's words on a refused one tell.
    static CertificateFault certificateFault(const QString& detail);
    static QString certificateText(CertificateFault fault);
    // `reason` for a refused certificate, with what the certificate holds
    // that tells the operator more: its end for an expired one, the names it
    // holds for one that does not fit the address.
    static QString certificateFacts(const QString& reason, CertificateFault fault,
                                    const QDateTime& expiry, const QStringList& names);
    // For a server that answered with an error status.
    static QString httpStatus(long status);
    // For a page larger than `limitBytes`.
    static QString tooLarge(qint64 limitBytes);
};
