#pragma once

#include "change/SuspiciousChange.h"

#include <QDateTime>
#include <QUrl>

#include <optional>

class PageChangeAnalysis;
class TamperEvidence;

// What a row reported tampered with can tell at a glance: when its page first
// differed from the baseline page, and the first suspicious element that came
// in with that page, if any.
struct TamperFacts
{
    QDateTime firstChangeTime;
    std::optional<SuspiciousChange> firstSuspicious;

    // Parses both pages (a few hundred ms for pages of a mebibyte): compute
    // it once per first change and keep it, not on every tool tip. An
    // evidence without a change gives empty facts.
    static TamperFacts of(const TamperEvidence& evidence, const QUrl& siteAddress);
    // The same from an analysis made already (PageAnalysisCache).
    static TamperFacts of(const TamperEvidence& evidence, const PageChangeAnalysis& analysis);
};
