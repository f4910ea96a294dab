#include "change/TamperFacts.h"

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
    if (!changes.isEmpty())
        facts.firstSuspicious = changes.first();
    return facts;
}
