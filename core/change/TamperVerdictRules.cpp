/*
 * Settles a verdict in two stages: a byte comparison that may decide at once, then a reading of
 * both pages in one batch with the same ignore rules. The judging methods leave the evidence
 * untouched; record writes to it, and apply chains judging and recording. No state is kept here
 * between calls.
 */
#include "change/TamperVerdictRules.h"

#include "change/PageReading.h"
#include "change/SuspiciousChangeFinder.h"
#include "change/TamperEvidence.h"
#include "fetch/Page.h"

TamperVerdictRules::Verdict TamperVerdictRules::judge(const Page& baseline, const Page& page,
                                                      const TamperSettings& settings,
                                                      const QUrl& siteAddress)
{
    if (const std::optional<Verdict> known = judgeWithoutReading(baseline, page, settings))
        return *known;
    Verdict verdict;
    // Equal bytes have already returned above, so the pages differ from here on.
    verdict.bytesDiffer = true;
    const bool anyChange = settings.sensitivity == TamperSettings::Sensitivity::AnyChange;
    const auto readings =
        PageReading::readAll({&baseline, &page}, siteAddress, settings.ignoreRules);
    const PageReading& before = *readings.at(0);
    const PageReading& after = *readings.at(1);
    verdict.suspicious = SuspiciousChangeFinder::compare(before.suspects(), after.suspects(),
                                                         after.lines(), siteAddress);
    // A suspicious find sets both flags whatever the sensitivity, and the comparison of the
    // compared content below is then skipped.
    if (!verdict.suspicious.isEmpty()) {
        verdict.changed = true;
        verdict.tampered = true;
    }
    verdict.ignoredRules = after.ignored().rulesUsed();
    if (!verdict.changed) {
        // Bytes may differ while the compared content is equal; the page then counts as unchanged,
        // with bytesDiffer still true.
        verdict.changed = before.ignored().compared() != after.ignored().compared();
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
    record(evidence, page, fetched, verdict);
    return verdict;
}

void TamperVerdictRules::record(TamperEvidence& evidence, const Page& page,
                                const QDateTime& fetched, const Verdict& verdict)
{
    if (verdict.changed)
        evidence.recordDifferent(page, fetched, verdict.harmlessChange());
    else
        evidence.recordUnchanged();
}

std::optional<TamperVerdictRules::Verdict>
TamperVerdictRules::judgeWithoutReading(const Page& baseline, const Page& page,
                                        const TamperSettings& settings)
{
    Verdict verdict;
    verdict.bytesDiffer = !baseline.sameBytes(page);
    if (!verdict.bytesDiffer)
        return verdict;
    // With ignore rules the difference may lie wholly in an ignored part, so bytes alone decide
    // only when the rule list is empty.
    if (settings.sensitivity == TamperSettings::Sensitivity::AnyChange &&
        settings.ignoreRules.isEmpty()) {
        verdict.changed = true;
        verdict.tampered = true;
        return verdict;
    }
    // The bytesDiffer worked out here is lost with the local verdict, so judge sets it again.
    return std::nullopt;
}
