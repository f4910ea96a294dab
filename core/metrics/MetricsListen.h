#pragma once

#include <QString>

// Where the metrics server listens: "PORT", ":PORT", "ADDRESS:PORT" or
// "[IPv6]:PORT". Only numeric addresses (and "localhost"), so that no name
// lookup decides what is exposed; without an address, 127.0.0.1.
struct MetricsListen
{
    QString address = QStringLiteral("127.0.0.1");
    quint16 port = 0;
    bool ipv6 = false;

    // Null when `text` is none of the above; `error` then says why.
    static bool parse(const QString& text, MetricsListen* out, QString* error = nullptr);
    // "127.0.0.1:9410", "[::1]:9410".
    QString toString() const;
};
