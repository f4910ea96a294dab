/*
 * Measures how long the comparison of two 1 MiB pages takes and adds the medians to the result
 * table. Three pairs of pages go through one loop, which times in turn the plain text comparison,
 * the cut into lines with the diff, and the whole analysis. The text comparison is the reference
 * that the diff's ratio is taken against. A second measurement then runs the analysis with ignore
 * rules and search engine views on the same base page. Pages are built outside the timed spans.
 */
#include "DiffBench.h"

#include "BenchClock.h"
#include "BenchPages.h"
#include "ResultTable.h"
#include "Samples.h"

#include "change/LineDiff.h"
#include "change/PageAnalysisCache.h"
#include "change/PageChangeAnalysis.h"
#include "change/PageLines.h"
#include "change/TamperEvidence.h"
#include "change/TamperSettings.h"
#include "fetch/Page.h"

#include <cstdio>

namespace {

constexpr qint64 kPageBytes = 1024 * 1024;
constexpr int kRepetitions = 11;
constexpr double kGoalMs = 200;

// Results that nothing else uses are folded into this volatile, so the compiler can't drop the
// timed calls as having no effect.
volatile qint64 g_sink = 0;

// The page with a hidden frame planted in its middle and every 500th item edited.
QByteArray tampered(const QByteArray& page)
{
    QByteArray changed = page;
    // The search starts at half the byte size, so the frame goes right before the first list item
    // of the second half. The page has to have one there.
    const qsizetype middle = changed.indexOf("<li>", changed.size() / 2);
    changed.insert(middle,
                   "<iframe src=\"http://evil.example/\" width=\"0\" height=\"0\"></iframe>\n");
    qsizetype at = 0;
    // Occurrences 0, 500, 1000 and so on are edited: of 1,200 occurrences, three. One character
    // takes the place of another and both are three bytes in UTF-8, so the size stays the same and
    // `at` stays valid; the step of 3 then moves past that character.
    for (int item = 0; (at = changed.indexOf("网站运行正常", at)) >= 0; ++item) {
        if (item % 500 == 0)
            changed.replace(at, 3, "站");
        at += 3;
    }
    return changed;
}

// Holds raw bytes rather than pages, because the loop builds new pages from them in each
// repetition.
struct Case
{
    const char* name;
    QByteArray before;
    QByteArray after;
};

} // namespace

void DiffBench::run(ResultTable& table)
{
    std::fprintf(stderr, "[7] line diff of two 1 MiB pages\n");
    const QByteArray contentType = BenchPages::contentType();
    const QByteArray page = BenchPages::make(kPageBytes, 7);
    QByteArray minified = page;
    // Only the page before is free of newlines: the frame that tampered() plants ends in one, so
    // the page after has that single break.
    minified.replace('\n', "");
    const Case cases[] = {
        {"an injection and edited items", page, tampered(page)},
        {"the same, minified to one line", minified, tampered(minified)},
        {"pages that differ throughout", BenchPages::make(kPageBytes, 1),
         BenchPages::make(kPageBytes, 2)},
    };
    // Runs in step with `cases`, giving 7a to 7c. A fourth case would pick the string's
    // terminating zero, and 7d is already the row of runWithSettings().
    const char letters[] = "abc";
    int index = 0;
    for (const Case& c : cases) {
        Samples diffMs;
        Samples compareMs;
        Samples analysisMs;
        int added = 0;
        int removed = 0;
        qsizetype linesBefore = 0;
        for (int i = 0; i < kRepetitions; ++i) {
            // Copies of the bytes of their own, as fetches deliver them.
            const Page before =
                Page::fromBody(QByteArray(c.before.constData(), c.before.size()), contentType);
            const Page after =
                Page::fromBody(QByteArray(c.after.constData(), c.after.size()), contentType);
            qint64 t0 = BenchClock::wallNs();
            // This comparison is the reference of the row: the diff's median is divided by its
            // median.
            g_sink = g_sink + qint64(before.sameText(after));
            compareMs.add(double(BenchClock::wallNs() - t0) / 1e6);

            // A second pair, so that nothing sameText() may have left behind in the first one can
            // shorten the diff's time.
            const Page before2 =
                Page::fromBody(QByteArray(c.before.constData(), c.before.size()), contentType);
            const Page after2 =
                Page::fromBody(QByteArray(c.after.constData(), c.after.size()), contentType);
            t0 = BenchClock::wallNs();
            // Cutting both pages into lines belongs to the timed span, since a diff can't start
            // without it.
            const PageLines linesA = PageLines::of(before2);
            const PageLines linesB = PageLines::of(after2);
            const LineDiff diff = LineDiff::compute(linesA, linesB);
            diffMs.add(double(BenchClock::wallNs() - t0) / 1e6);
            // Overwritten in each repetition; the input bytes are the same each time, so the last
            // counts stand for the case.
            added = diff.linesAdded();
            removed = diff.linesRemoved();
            linesBefore = linesA.count();

            t0 = BenchClock::wallNs();
            // Works on the first pair, which sameText() has already been called on, and not on
            // fresh pages as the diff above does.
            const PageChangeAnalysis analysis = PageChangeAnalysis::analyse(
                before, after, QUrl(QStringLiteral("http://www.example.com/")));
            analysisMs.add(double(BenchClock::wallNs() - t0) / 1e6);
            g_sink = g_sink + analysis.suspiciousChanges().size();
        }
        std::fprintf(stderr, "    %s: diff %s, analysis %s\n", c.name, qPrintable(diffMs.summary()),
                     qPrintable(analysisMs.summary()));
        // The ratio is diff over text comparison: medians of 30 ms and 1.5 ms give 20.0. The row
        // passes only when the diff's median is strictly below kGoalMs; the analysis time has no
        // goal and goes into the note below.
        table.add({QStringLiteral("7%1. Diff of two 1 MiB pages, %2 (%3 lines, +%4 −%5), "
                                  "median of %6")
                       .arg(QLatin1Char(letters[index]))
                       .arg(QString::fromLatin1(c.name))
                       .arg(linesBefore)
                       .arg(added)
                       .arg(removed)
                       .arg(kRepetitions),
                   QStringLiteral("%1 ms").arg(diffMs.median(), 0, 'f', 1),
                   QStringLiteral("%1 ms (Page::sameText)").arg(compareMs.median(), 0, 'f', 2),
                   QString::number(diffMs.median() / compareMs.median(), 'f', 1),
                   QStringLiteral("< %1 ms").arg(kGoalMs), diffMs.median() < kGoalMs});
        table.note(QStringLiteral("7%1: the whole analysis (both pages parsed as HTML, the "
                                  "suspicious elements, the diff) takes %2 ms.")
                       .arg(QLatin1Char(letters[index]))
                       .arg(analysisMs.median(), 0, 'f', 1));
        ++index;
    }
    runWithSettings(table, page);
}

// Only the call of analyse() is timed. The evidence is built anew for each repetition, from copies
// of the bytes, so one run can't profit from pages that an earlier run worked on.
void DiffBench::runWithSettings(ResultTable& table, const QByteArray& page)
{
    // A site with 50 ignore rules of every kind and the search engines' views:
    // the whole analysis of the change window and the tool tip, as the thread
    // pool runs it.
    constexpr double kSettingsGoalMs = 100;
    const QByteArray contentType = BenchPages::contentType();
    TamperSettings settings;
    settings.sensitivity = TamperSettings::Sensitivity::SuspiciousOnly;
    settings.searchEngineViews = true;
    // Fifty rules over four kinds make 13 each of the first two and 12 each of the last two, thus
    // 26 line rules and 24 part rules. The running number in the text keeps them distinct.
    for (int i = 0; i < 50; ++i) {
        switch (i % 4) {
        case 0:
            settings.ignoreRules.append(IgnoreRule::lines(QStringLiteral("计数 %1").arg(i)));
            break;
        case 1:
            settings.ignoreRules.append(
                IgnoreRule::lines(QStringLiteral("/时间 \\d+:%1/").arg(i), true));
            break;
        case 2:
            settings.ignoreRules.append(IgnoreRule::part(QStringLiteral("#part%1").arg(i)));
            break;
        default:
            settings.ignoreRules.append(IgnoreRule::part(QStringLiteral("ul .ad%1 a").arg(i)));
            break;
        }
    }
    const QByteArray changed = tampered(page);
    QByteArray spider = page;
    // Differs from the baseline by one more title at the end of the head, so this view differs
    // from the tampered page too.
    spider.insert(spider.indexOf("</head>"), "<title>百家乐</title>");
    const QUrl site(QStringLiteral("http://www.example.com/"));
    Samples ms;
    for (int i = 0; i < kRepetitions; ++i) {
        TamperEvidence evidence(
            Page::fromBody(QByteArray(page.constData(), page.size()), contentType),
            QDateTime::currentDateTime());
        evidence.recordDifferent(
            Page::fromBody(QByteArray(changed.constData(), changed.size()), contentType),
            QDateTime::currentDateTime());
        // The second view has the same bytes as the different page recorded above; only the first
        // brings new content.
        evidence.recordSearchEngineViews(
            Page::fromBody(QByteArray(spider.constData(), spider.size()), contentType),
            Page::fromBody(QByteArray(changed.constData(), changed.size()), contentType),
            QDateTime::currentDateTime());
        const qint64 t0 = BenchClock::wallNs();
        const PageAnalysisCache::Analysis analysis =
            PageAnalysisCache::analyse(evidence, site, settings);
        ms.add(double(BenchClock::wallNs() - t0) / 1e6);
        g_sink = g_sink + analysis->views().size();
    }
    std::fprintf(stderr, "    50 ignore rules and three views: %s\n", qPrintable(ms.summary()));
    table.add({QStringLiteral("7d. Analysis of a 1 MiB page with 50 ignore rules and the three "
                              "views, off the UI thread, median of %1")
                   .arg(kRepetitions),
               QStringLiteral("%1 ms").arg(ms.median(), 0, 'f', 1), QString(), QString(),
               QStringLiteral("< %1 ms").arg(kSettingsGoalMs), ms.median() < kSettingsGoalMs});
}
