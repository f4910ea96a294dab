/*
 * Condenses a row's evidence into the time of its first change and one suspicious element. One
 * overload compares the baseline with the first differing page itself, the other reads an analysis
 * made earlier and also considers search engine views. Both return empty facts when nothing
 * differed.
 */
#include "change/TamperFacts.h"

#include "change/PageChangeAnalysis.h"
#include "change/PageLines.h"
#include "change/SuspiciousChangeFinder.h"
#include "change/TamperEvidence.h"

TamperFacts TamperFacts::of(const TamperEvidence& evidence, const QUrl& siteAddress)
{
    TamperFacts facts;
    if (!evidence.hasChange())
        return facts;
    facts.firstChangeTime = evidence.firstChangedTime();
    const QList<SuspiciousChange> changes = SuspiciousChangeFinder::find(
        PageLines::of(evidence.baseline()), PageLines::of(evidence.firstChanged()), siteAddress);
    // first() needs a non-empty list; otherwise the optional stays unset.
    if (!changes.isEmpty())
        facts.firstSuspicious = changes.first();
    return facts;
}

TamperFacts TamperFacts::of(const TamperEvidence& evidence, const PageChangeAnalysis& analysis)
{
    TamperFacts facts;
    if (!evidence.hasChange())
        return facts;
    // With only search engine views recorded, firstChangedTime() is invalid, so the time of the
    // views is used.
    facts.firstChangeTime =
        evidence.pageChanged() ? evidence.firstChangedTime() : evidence.searchEngineViewsTime();
    for (const PageChangeAnalysis::View& view : analysis.views()) {
        // The first differing view wins over the suspicious changes below.
        if (view.differs) {
            SuspiciousChange change;
            change.kind = SuspiciousChange::Kind::SearchEngineView;
            change.detail = view.name;
            change.line = 1;
            facts.firstSuspicious = change;
            return facts;
        }
    }
    if (!analysis.suspiciousChanges().isEmpty())
        facts.firstSuspicious = analysis.suspiciousChanges().first();
    return facts;
}
