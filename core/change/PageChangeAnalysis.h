#pragma once

#include "change/LineDiff.h"
#include "change/SuspiciousChange.h"
#include "change/TamperSettings.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QUrl>

class Page;
class PageReading;

// What changed between a baseline page and a page that differs from it: the
// sizes, the line diff with the lines the site's ignore rules leave out, and
// the suspicious elements that came in; and, when a search engine was shown
// other pages, how each of those differs from the page a visitor sees.
class PageChangeAnalysis
{
public:
    // One page of the search engines' views compared with the visitor's page.
    struct View
    {
        QString name; // "百度蜘蛛看到的页面", "从百度搜索进入的访客看到的页面"
        bool differs = false;
        LineDiff diff;
        QList<SuspiciousChange> suspicious;
    };

    // `siteAddress` resolves the pages' relative addresses and names the
    // site's own host; for an address typed without a scheme use
    // QUrl::fromUserInput().
    static PageChangeAnalysis analyse(const Page& baseline, const Page& changed,
                                      const QUrl& siteAddress,
                                      const TamperSettings& settings = TamperSettings());
    // The same, of pages already read with the site's rules.
    static PageChangeAnalysis analyse(const Page& baseline, const Page& changed,
                                      const PageReading& before, const PageReading& after,
                                      const QUrl& siteAddress, const TamperSettings& settings);
    // Adds the views of the search engines, compared with the page a visitor saw.
    void addSearchEngineViews(const PageReading& visitor, const PageReading& spider,
                              const PageReading& searchVisitor, const QUrl& siteAddress,
                              const TamperSettings& settings);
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
    // The labels of the ignore rules, by the indices in the diff's lines.
    const QStringList& ruleLabels() const { return m_ruleLabels; }
    // The diff has changed lines that no rule ignores.
    bool changedAfterRules() const { return m_changedAfterRules; }
    // Empty without the search engines' views, else the spider's and the search visitor's.
    const QList<View>& views() const { return m_views; }

private:
    qsizetype m_bytesBefore = 0;
    qsizetype m_bytesAfter = 0;
    QList<SuspiciousChange> m_suspicious;
    LineDiff m_diff;
    QStringList m_ruleLabels;
    bool m_changedAfterRules = false;
    QList<View> m_views;
};
