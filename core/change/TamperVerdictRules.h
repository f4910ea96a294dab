#pragma once

#include "change/SuspiciousChange.h"
#include "change/TamperSettings.h"

#include <QDateTime>
#include <QList>
#include <QUrl>

#include <optional>

class Page;
class TamperEvidence;

// A site's tamper check judges a page against its baseline page with the
// site's settings: equal bytes are an unchanged page without a look inside;
// otherwise what differs after the ignore rules is a change, and what came in
// that names something suspicious is a change even inside an ignored part.
class TamperVerdictRules
{
public:
    struct Verdict
    {
        bool bytesDiffer = false;
        // Something differs after the ignore rules, or something suspicious came in.
        bool changed = false;
        // Worked out only when the settings need it: with ignore rules or
        // "仅可疑变化". Under "任何变化" without rules a differing page is
        // judged by its bytes alone, and its findings are named when shown.
        QList<SuspiciousChange> suspicious;
        // The rules (indices) that ignored something in the page.
        QList<int> ignoredRules;
        // Cell 5 reads "有木马".
        bool tampered = false;

        // A change that the settings let pass: "已激活", with the change window.
        bool harmlessChange() const { return changed && !tampered; }
    };

    static Verdict judge(const Page& baseline, const Page& page, const TamperSettings& settings,
                         const QUrl& siteAddress);

    // Judges `page` and records it in `evidence`: a changed page, harmless
    // or not, as a differing page (the first stays); an unchanged one as such.
    static Verdict apply(TamperEvidence& evidence, const Page& page, const QDateTime& fetched,
                         const TamperSettings& settings, const QUrl& siteAddress);
    // Records a verdict judged already (elsewhere, against this evidence's baseline).
    static void record(TamperEvidence& evidence, const Page& page, const QDateTime& fetched,
                       const Verdict& verdict);
    // The verdict when it needs no look inside the pages: equal bytes, or
    // any change counting without rules. Otherwise judging parses both pages
    // as HTML, slow enough for large pages to be done away from the window.
    static std::optional<Verdict> judgeWithoutReading(const Page& baseline, const Page& page,
                                                      const TamperSettings& settings);
};
