#pragma once

#include "Result.h"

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
    // The address as it goes to the network (ASCII only), or a BadAddress
    // error whose text says in Chinese what is wrong with it.
    static Result<QByteArray> parse(const QString& typed);
};
