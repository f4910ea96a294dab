#pragma once

#include "change/SuspiciousChange.h"

#include <QList>
#include <QUrl>

class PageLines;

// Finds the suspicious elements that a changed page has and its baseline page
// had not. Both pages are read by an HTML5 parser; an element counts as the
// same in both when its tag, its attributes (names in lower case, values with
// white space collapsed, a "nonce" left out) and, for an inline script, its
// text with white space collapsed are the same. The site's own host is that of
// its address without a leading "www."; it and its subdomains are not foreign.
class SuspiciousChangeFinder
{
public:
    static QList<SuspiciousChange> find(const PageLines& baseline, const PageLines& changed,
                                        const QUrl& siteAddress);
};
