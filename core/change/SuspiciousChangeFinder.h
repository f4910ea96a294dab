#pragma once

#include "change/SuspiciousChange.h"

#include <QList>
#include <QUrl>

#include <memory>

class HtmlSlices;
class PageLines;
struct SuspiciousFinderPage;

// Finds the suspicious elements that a changed page has and its baseline page
// had not. Both pages are read by an HTML5 parser; an element counts as the
// same in both when its tag, its attributes (names in lower case, values with
// white space collapsed, a "nonce" left out) and, for an inline script, its
// text with white space collapsed are the same. The site's own host is that of
// its address without a leading "www."; it and its subdomains are not foreign.
class SuspiciousChangeFinder
{
public:
    // What the finder keeps of one page once its tree is read: small beside
    // the tree, so that one reading serves every comparison of that page.
    class Reading
    {
    private:
        friend class SuspiciousChangeFinder;
        std::shared_ptr<const SuspiciousFinderPage> m_page;
    };

    static Reading read(const HtmlSlices& html, const QUrl& siteAddress);
    // `changed` is the text that `changedReading` was read from; it gives
    // each change its line.
    static QList<SuspiciousChange> compare(const Reading& baselineReading,
                                           const Reading& changedReading, const PageLines& changed,
                                           const QUrl& siteAddress);
    static QList<SuspiciousChange> find(const PageLines& baseline, const PageLines& changed,
                                        const QUrl& siteAddress);
};
