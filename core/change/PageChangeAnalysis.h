#pragma once

#include "change/LineDiff.h"
#include "change/SuspiciousChange.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

class Page;

// What changed between a baseline page and a page that differs from it: the
// sizes, the line diff, and the suspicious elements that came in.
class PageChangeAnalysis
{
public:
    // `siteAddress` resolves the pages' relative addresses and names the
    // site's own host; for an address typed without a scheme use
    // QUrl::fromUserInput().
    static PageChangeAnalysis analyse(const Page& baseline, const Page& changed,
                                      const QUrl& siteAddress);

    // A page's bytes as they came; for a page known only as text, its UTF-8.
    static QByteArray receivedBytes(const Page& page);

    qsizetype bytesBefore() const { return m_bytesBefore; }
    qsizetype bytesAfter() const { return m_bytesAfter; }
    int linesAdded() const { return m_diff.linesAdded(); }
    int linesRemoved() const { return m_diff.linesRemoved(); }
    // In the order of the changed page; each one's line is a line of the
    // diff's new side.
    const QList<SuspiciousChange>& suspiciousChanges() const { return m_suspicious; }
    const LineDiff& diff() const { return m_diff; }

private:
    qsizetype m_bytesBefore = 0;
    qsizetype m_bytesAfter = 0;
    QList<SuspiciousChange> m_suspicious;
    LineDiff m_diff;
};
