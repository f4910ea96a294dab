#pragma once

#include "fetch/Page.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// Why a fetch failed, for callers that treat kinds of failure differently
// (a server that answers with an error status is up, one that cannot be
// reached is not).
enum class FetchFailure
{
    None,
    HttpStatus,       // the server answered with a status of 400 or above
    Timeout,          // the whole fetch took longer than its time-out
    Refused,          // the connection was refused or could not be made
    HostNotFound,     // the host name is unknown
    Certificate,      // the server's certificate is not trusted or not valid
    Damaged,          // the page came damaged or cut short
    TooLarge,         // the page is larger than the fetcher takes
    BadAddress,       // the address cannot be read as one
    RefusedScheme,    // a scheme other than http and https, also on a redirect
    TooManyRedirects, // the redirects went on and on
    Other,            // a fetch given up, a secure connection not made, ...
    Broken            // the connection broke off during the transfer, or nothing came
};

// What is wrong with a certificate that failed a fetch.
enum class CertificateFault
{
    None,
    Expired,             // its time is over (or not yet begun)
    NameMismatch,        // it names other hosts than the address's
    UntrustedIssuer,     // no trusted authority signed it
    MissingIntermediate, // the server left out the certificate between it and the authority
    Other
};

// What one fetch saw: the page when it succeeded, the failure when not.
struct FetchResult
{
    bool ok = false;
    long httpStatus = 0;
    QString error; // empty on success: what went wrong in Chinese, the detail in parentheses
    FetchFailure failure = FetchFailure::None;
    CertificateFault certificateFault = CertificateFault::None;
    QString effectiveUrl;
    QByteArray contentType;
    qint64 bodyBytes = 0;
    // Phase times in milliseconds from the start of the (last) transfer.
    double nameLookupMs = 0;
    double connectMs = 0;
    double tlsMs = 0;
    double firstByteMs = 0;
    double totalMs = 0;
    // When the server's own certificate ends; invalid over plain HTTP or when unknown.
    QDateTime certificateExpiry;
    // The pages that forwarded to the next one with a refresh meta element, in order.
    QStringList refreshedFrom;
    // The page, when ok.
    Page page;
};
