#pragma once

#include "Result.h"

#include <QByteArray>
#include <QString>

// An address of a port check, "tcp://host:port": a host name (made ASCII as
// an address bar does), an IPv4 address, or an IPv6 address in brackets, and
// the port, 1 to 65535. Nothing may follow but a lone "/". What the operator
// typed is kept as typed in web.ini; this is only what the check connects to.
struct PortAddress
{
    QByteArray host; // ASCII, an IPv6 address without its brackets
    quint16 port = 0;

    // Whether the address names the port check's scheme (in any case, blanks
    // around it allowed): such an address is never read as a web page's.
    static bool isPortAddress(const QString& typed);
    // The address read, or why it cannot be (ErrorKind::Other, the reason in
    // Chinese, for the status tip).
    static Result<PortAddress> parse(const QString& typed);
    // "host:port", an IPv6 host in brackets: the server the check talks to.
    QString server() const;
};
