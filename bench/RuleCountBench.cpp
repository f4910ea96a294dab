/*
 * Shows how the cost of judging a changed page grows with the number of ignore rules. run() makes
 * one page and an edited copy, times the judgement with a single rule that matches nothing, then
 * repeats it with 50, 200 and 800 rules of each kind and adds a row with the ratio to that first
 * time. The time is CPU of the whole process, so work moved to other threads still counts.
 */
#include "RuleCountBench.h"

#include "BenchClock.h"
#include "BenchPages.h"
#include "ResultTable.h"
#include "Samples.h"
#include "change/TamperSettings.h"
#include "change/TamperVerdictRules.h"
#include "fetch/Page.h"

#include <QUrl>

#include <cstdio>

namespace {

constexpr qint64 kPageBytes = 1024 * 1024;
constexpr int kRepetitions = 5;
// Applies to every count, so even 800 rules may cost at most twice the reference.
constexpr double kGoalRatio = 2.0;

// Takes a part of each verdict; as a volatile write can't be dropped, the compiler has to keep the
// judgement's result.
volatile qint64 g_sink = 0;

enum class Kind
{
    Text,
    TextWithoutCase,
    Expression,
    Part
};

// Rules that each ignore nothing or a line or two of the page, as a site's
// rules do: most are tried on every line and match none.
IgnoreRule rule(Kind kind, int i)
{
    // The number i goes into each rule, so no two of a list are equal and none can be merged with
    // another.
    switch (kind) {
    case Kind::Text:
        return IgnoreRule::lines(QStringLiteral("广告位 %1 号").arg(i));
    case Kind::TextWithoutCase:
        return IgnoreRule::lines(QStringLiteral("Visitor Count %1:").arg(i), true);
    case Kind::Expression:
        return IgnoreRule::lines(QStringLiteral("/访问量 \\d+ 次 #%1/").arg(i));
    case Kind::Part:
        return IgnoreRule::part(QStringLiteral("div.ad%1 span").arg(i));
    }
    return {};
}

const char* nameOf(Kind kind)
{
    switch (kind) {
    case Kind::Text:
        return "texts";
    case Kind::TextWithoutCase:
        return "texts without case";
    case Kind::Expression:
        return "expressions";
    case Kind::Part:
        return "page parts";
    }
    return "";
}

// Median CPU of the process, all threads, for one judgement.
double judgeMs(const QByteArray& before, const QByteArray& after, const TamperSettings& settings)
{
    // Both pages are built anew from deep copies in each repetition, so nothing worked out on an
    // earlier Page can be reused. They are built before the clock is read and stay out of the
    // time.
    const QUrl site(QStringLiteral("http://www.example.com/"));
    const QByteArray contentType = BenchPages::contentType();
    Samples ms;
    for (int i = 0; i < kRepetitions; ++i) {
        const Page baseline =
            Page::fromBody(QByteArray(before.constData(), before.size()), contentType);
        const Page page = Page::fromBody(QByteArray(after.constData(), after.size()), contentType);
        const qint64 t0 = BenchClock::processCpuNs();
        const TamperVerdictRules::Verdict verdict =
            TamperVerdictRules::judge(baseline, page, settings, site);
        ms.add(double(BenchClock::processCpuNs() - t0) / 1e6);
        g_sink = g_sink + verdict.changed;
    }
    return ms.median();
}

} // namespace

void RuleCountBench::run(ResultTable& table)
{
    std::fprintf(stderr, "[12] tamper judgement of a changed 1 MiB page by ignore rule count\n");
    const QByteArray before = BenchPages::make(kPageBytes, 1);
    // The edit below swaps the first character for another of three UTF-8 bytes, so the length
    // stays the same. Steps of 64 KiB allow some 16 edits in 1 MiB.
    QByteArray after = before;
    // An edited item every so often: a page that changed, harmlessly.
    for (qsizetype at = 0; (at = after.indexOf("网站运行正常", at)) >= 0; at += 64 * 1024)
        after.replace(at, 3, "站");
    TamperSettings settings;
    settings.sensitivity = TamperSettings::Sensitivity::AnyChange;
    // One rule that ignores nothing makes the judgement read the pages.
    settings.ignoreRules = {IgnoreRule::lines(QStringLiteral("无此文字"))};
    // The reference for every ratio; it must be measured with the one-rule settings and not with
    // an empty list.
    const double none = judgeMs(before, after, settings);
    std::fprintf(stderr, "    no rules (one that matches nothing): %.1f ms\n", none);
    for (const Kind kind : {Kind::Text, Kind::TextWithoutCase, Kind::Expression, Kind::Part}) {
        for (const int count : {50, 200, 800}) {
            TamperSettings with = settings;
            // Removes the rule that matches nothing, so the list holds exactly count rules.
            with.ignoreRules.clear();
            for (int i = 0; i < count; ++i)
                with.ignoreRules.append(rule(kind, i));
            const double ms = judgeMs(before, after, with);
            // With a reference of 40 ms, 70 ms gives 1.75 and meets the goal, while 90 ms gives
            // 2.25 and misses it.
            const double ratio = ms / none;
            std::fprintf(stderr, "    %d %s: %.1f ms (%.2fx)\n", count, nameOf(kind), ms, ratio);
            table.add({QStringLiteral("12. Tamper judgement of a changed 1 MiB page, %1 %2, CPU "
                                      "of all threads, median of %3")
                           .arg(count)
                           .arg(QString::fromLatin1(nameOf(kind)))
                           .arg(kRepetitions),
                       QStringLiteral("%1 ms").arg(ms, 0, 'f', 1),
                       QStringLiteral("%1 ms with no rules").arg(none, 0, 'f', 1),
                       QStringLiteral("%1×").arg(ratio, 0, 'f', 2),
                       QStringLiteral("≤ %1×").arg(kGoalRatio, 0, 'f', 0), ratio <= kGoalRatio});
        }
    }
}
