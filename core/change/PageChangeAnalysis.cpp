/*
 * Builds the comparison of two pages from their readings: sizes, line diff, suspicious elements,
 * and whether a change is left once the rules are applied. The first analyse() reads the pages and
 * passes them to the second, which does the work; callers that already hold readings go straight
 * there. Search engine views are added afterwards to the finished analysis, each compared with the
 * visitor's reading by the same diff and finder.
 */
#include "change/PageChangeAnalysis.h"

#include "change/IgnoredLines.h"
#include "change/PageLines.h"
#include "change/PageReading.h"
#include "change/SearchEngineViews.h"
#include "change/SuspiciousChangeFinder.h"
#include "fetch/Page.h"

PageChangeAnalysis PageChangeAnalysis::analyse(const Page& baseline, const Page& changed,
                                               const QUrl& siteAddress,
                                               const TamperSettings& settings)
{
    const auto readings =
        PageReading::readAll({&baseline, &changed}, siteAddress, settings.ignoreRules);
    return analyse(baseline, changed, *readings.at(0), *readings.at(1), siteAddress, settings);
}

PageChangeAnalysis PageChangeAnalysis::analyse(const Page& baseline, const Page& changed,
                                               const PageReading& before, const PageReading& after,
                                               const QUrl& siteAddress,
                                               const TamperSettings& settings)
{
    PageChangeAnalysis analysis;
    analysis.m_bytesBefore = receivedBytes(baseline).size();
    analysis.m_bytesAfter = receivedBytes(changed).size();
    analysis.m_diff = LineDiff::compute(before.lines(), after.lines());
    // Takes the same after.lines() as the diff, which is what makes the line numbers of both
    // agree.
    analysis.m_suspicious = SuspiciousChangeFinder::compare(before.suspects(), after.suspects(),
                                                            after.lines(), siteAddress);
    // A rule that matched nothing still gets its label, since leaving one out would shift the
    // indices after it.
    for (const IgnoreRule& rule : settings.ignoreRules)
        analysis.m_ruleLabels.append(rule.label());
    // A hunk is built around a changed line, so without rules any hunk means a change. With rules,
    // two changed lines marked 0 and -1 give true, and two marked 0 give false.
    if (settings.ignoreRules.isEmpty())
        analysis.m_changedAfterRules = !analysis.m_diff.isEmpty();
    else
        analysis.m_changedAfterRules =
            analysis.m_diff.markIgnored(before.ignored(), after.ignored());
    return analysis;
}

// Appends two views, spider first, so it is meant to be called once for an analysis.
void PageChangeAnalysis::addSearchEngineViews(const PageReading& visitor, const PageReading& spider,
                                              const PageReading& searchVisitor,
                                              const QUrl& siteAddress,
                                              const TamperSettings& settings)
{
    const std::pair<QString, const PageReading*> pages[] = {
        {SearchEngineViews::viewName(SearchEngineViews::View::Spider), &spider},
        {SearchEngineViews::viewName(SearchEngineViews::View::SearchVisitor), &searchVisitor},
    };
    for (const auto& [name, page] : pages) {
        View view;
        view.name = name;
        // Judged on what the rules leave of the pages, while the diff below covers all lines; the
        // diff can therefore have hunks although this is false.
        view.differs = page->ignored().compared() != visitor.ignored().compared();
        view.diff = LineDiff::compute(visitor.lines(), page->lines());
        // The returned flag is not needed, as differs already holds the answer for a view.
        if (!settings.ignoreRules.isEmpty())
            view.diff.markIgnored(visitor.ignored(), page->ignored());
        view.suspicious = SuspiciousChangeFinder::compare(visitor.suspects(), page->suspects(),
                                                          page->lines(), siteAddress);
        m_views.append(std::move(view));
    }
}

QByteArray PageChangeAnalysis::receivedBytes(const Page& page)
{
    const QByteArray bytes = page.bytes();
    // A page held only as the text "中文" counts as 6 bytes, three for each character; one with
    // neither bytes nor text stays at 0.
    if (bytes.isEmpty() && !page.isTextEmpty())
        return page.text().toUtf8();
    return bytes;
}
