#include "change/TamperVerdictRules.h"

#include "change/IgnoredLines.h"
#include "change/PageLines.h"
#include "change/SuspiciousChangeFinder.h"
#include "change/TamperEvidence.h"
#include "fetch/Page.h"

TamperVerdictRules::Verdict TamperVerdictRules::judge(const Page& baseline, const Page& page,
                                                      const TamperSettings& settings,
                                                      const QUrl& siteAddress)
{
    Verdict verdict;
    verdict.bytesDiffer = !baseline.sameBytes(page);
    if (!verdict.bytesDiffer)
        return verdict;
    const bool anyChange = settings.sensitivity == TamperSettings::Sensitivity::AnyChange;
    if (anyChange && settings.ignoreRules.isEmpty()) {
        verdict.changed = true;
        verdict.tampered = true;
        return verdict;
    }

    const PageLines before = PageLines::of(baseline);
    const PageLines after = PageLines::of(page);
    verdict.suspicious = SuspiciousChangeFinder::find(before, after, siteAddress);
    if (!verdict.suspicious.isEmpty()) {
        verdict.changed = true;
        verdict.tampered = true;
    }
    const IgnoredLines ignoredAfter = IgnoredLines::apply(after, settings.ignoreRules);
    verdict.ignoredRules = ignoredAfter.rulesUsed();
    if (!verdict.changed) {
        const IgnoredLines ignoredBefore = IgnoredLines::apply(before, settings.ignoreRules);
        verdict.changed = ignoredBefore.compared() != ignoredAfter.compared();
        verdict.tampered = verdict.changed && anyChange;
    }
    return verdict;
}

TamperVerdictRules::Verdict TamperVerdictRules::apply(TamperEvidence& evidence, const Page& page,
                                                      const QDateTime& fetched,
                                                      const TamperSettings& settings,
                                                      const QUrl& siteAddress)
{
    const Verdict verdict = judge(evidence.baseline(), page, settings, siteAddress);
    if (verdict.changed)
        evidence.recordDifferent(page, fetched, verdict.harmlessChange());
    else
        evidence.recordUnchanged();
    return verdict;
}
