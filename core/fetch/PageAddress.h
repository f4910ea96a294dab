#pragma once

#include <QByteArray>
#include <QString>

// An address as typed in the site table, made into the one a browser would
// request: blanks around it and tabs and line breaks in it dropped, http
// when it names no scheme, the host name in its ASCII (punycode) form, and
// spaces and other characters that may not stand in an address
// percent-encoded as UTF-8. The user name and password are kept. What the user
// typed is not changed; only what goes to the network is.
class PageAddress
{
public:
    struct Parsed
    {
        bool ok = false;
        QByteArray url;  // ASCII only, when ok
        QString problem; // what is wrong with the address, when not ok
    };

    static Parsed parse(const QString& typed);
};
