#pragma once

#include "change/IgnoreRule.h"
#include "change/IgnoredLines.h"
#include "change/PageLines.h"
#include "change/SuspiciousChangeFinder.h"

#include <QList>
#include <QUrl>

#include <memory>

class Page;

// One page as the change analysis reads it: its lines, what a site's ignore
// rules leave of it and what the suspicious-change finder keeps of it. Its
// HTML is parsed once for all of them, and the tree let go at once.
class PageReading
{
public:
    static std::shared_ptr<const PageReading> read(const Page& page, const QUrl& siteAddress,
                                                   const QList<IgnoreRule>& rules);
    // The pages in their order; a page with the same bytes as an earlier one
    // is read once and shared. Small pages are read side by side on the
    // thread pool; large ones one after another, since each parsed tree is
    // many times its page.
    static QList<std::shared_ptr<const PageReading>> readAll(const QList<const Page*>& pages,
                                                             const QUrl& siteAddress,
                                                             const QList<IgnoreRule>& rules);

    const PageLines& lines() const { return m_lines; }
    const IgnoredLines& ignored() const { return m_ignored; }
    const SuspiciousChangeFinder::Reading& suspects() const { return m_suspects; }

private:
    PageLines m_lines;
    IgnoredLines m_ignored;
    SuspiciousChangeFinder::Reading m_suspects;
};
