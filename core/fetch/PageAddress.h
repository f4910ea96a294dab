#pragma once

#include <QByteArray>
#include <QString>

// An address as typed in the site table, made into the one a browser would
// request (WebUrl): blanks around it and tabs and line breaks in it dropped,
// http when it names no scheme, the host in its ASCII form, dot segments of
// the path resolved, characters that may not stand in an address
// percent-encoded as UTF-8, and the fragment left out. An address a browser
// refuses is refused with a reason an operator can act on, and so are the
// two slips that would otherwise reach another host: a scheme without its
// colon ("http//…") and one typed in full-width characters ("ｈｔｔｐ://…").
// What the user typed is not changed; only what goes to the network is.
class PageAddress
{
public:
    struct Parsed
    {
        bool ok = false;
        QByteArray url;  // ASCII only, when ok
        QString problem; // what is wrong with the address, in Chinese, when not ok
    };

    static Parsed parse(const QString& typed);
};
