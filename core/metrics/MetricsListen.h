#pragma once

#include "Result.h"

#include <QString>

// Where the metrics server listens: "PORT", ":PORT", "ADDRESS:PORT" or
// "[IPv6]:PORT". Only numeric addresses (and "localhost"), so that no name
// lookup decides what is exposed; without an address, 127.0.0.1.
struct MetricsListen
{
    QString address = QStringLiteral("127.0.0.1");
    quint16 port = 0;
    bool ipv6 = false;

    // Fails when `text` is none of the above: Empty, BadForm (an IPv6
    // address without brackets or without a port after them), BadNumber
    // (the port text) or BadAddress (the address that is not numeric).
    static Result<MetricsListen> parse(const QString& text);
    // "127.0.0.1:9410", "[::1]:9410".
    QString toString() const;
};
