#include "change/PageChangeAnalysis.h"

#include "change/IgnoredLines.h"
#include "change/PageLines.h"
#include "change/SearchEngineViews.h"
#include "change/SuspiciousChangeFinder.h"
#include "fetch/Page.h"

PageChangeAnalysis PageChangeAnalysis::analyse(const Page& baseline, const Page& changed,
                                               const QUrl& siteAddress,
                                               const TamperSettings& settings)
{
    const PageLines before = PageLines::of(baseline);
    const PageLines after = PageLines::of(changed);
    PageChangeAnalysis analysis;
    analysis.m_bytesBefore = receivedBytes(baseline).size();
    analysis.m_bytesAfter = receivedBytes(changed).size();
    analysis.m_diff = LineDiff::compute(before, after);
    analysis.m_suspicious = SuspiciousChangeFinder::find(before, after, siteAddress);
    for (const IgnoreRule& rule : settings.ignoreRules)
        analysis.m_ruleLabels.append(rule.label());
    if (settings.ignoreRules.isEmpty()) {
        analysis.m_changedAfterRules = !analysis.m_diff.isEmpty();
    } else {
        analysis.m_changedAfterRules =
            analysis.m_diff.markIgnored(IgnoredLines::apply(before, settings.ignoreRules),
                                        IgnoredLines::apply(after, settings.ignoreRules));
    }
    return analysis;
}

void PageChangeAnalysis::addSearchEngineViews(const Page& visitorPage, const Page& spider,
                                              const Page& searchVisitor, const QUrl& siteAddress,
                                              const TamperSettings& settings)
{
    const PageLines visitorLines = PageLines::of(visitorPage);
    const IgnoredLines visitorIgnored = IgnoredLines::apply(visitorLines, settings.ignoreRules);
    const std::pair<QString, const Page*> pages[] = {
        {SearchEngineViews::viewName(SearchEngineViews::View::Spider), &spider},
        {SearchEngineViews::viewName(SearchEngineViews::View::SearchVisitor), &searchVisitor},
    };
    for (const auto& [name, page] : pages) {
        View view;
        view.name = name;
        const PageLines lines = PageLines::of(*page);
        const IgnoredLines ignored = IgnoredLines::apply(lines, settings.ignoreRules);
        view.differs = ignored.compared() != visitorIgnored.compared();
        view.diff = LineDiff::compute(visitorLines, lines);
        if (!settings.ignoreRules.isEmpty())
            view.diff.markIgnored(visitorIgnored, ignored);
        view.suspicious = SuspiciousChangeFinder::find(visitorLines, lines, siteAddress);
        m_views.append(std::move(view));
    }
}

QByteArray PageChangeAnalysis::receivedBytes(const Page& page)
{
    const QByteArray bytes = page.bytes();
    if (bytes.isEmpty() && !page.isTextEmpty())
        return page.text().toUtf8();
    return bytes;
}
