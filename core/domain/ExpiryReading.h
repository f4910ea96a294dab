#pragma once

#include "Result.h"

#include <QByteArray>
#include <QDateTime>

// Reads a registration's expiry from what a registry answered.
class ExpiryReading
{
public:
    // An RDAP domain object (JSON): the date of its "expiration" event.
    static Result<QDateTime> fromRdap(const QByteArray& answer);
    // A WHOIS answer: the .com/.net registries' "Registry Expiry Date:"
    // (ISO 8601 with its zone) or CNNIC's "Expiration Time:" (a plain date
    // and time, which CNNIC gives in Beijing time).
    static Result<QDateTime> fromWhois(const QByteArray& answer);
};
