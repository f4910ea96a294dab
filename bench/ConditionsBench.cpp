/*
 * Measures what ten page conditions add to a site check. Two sites point at the same served page
 * with the same keyword, and only one of them also gets the conditions, so the ratio of their
 * median times is the price of the conditions. run() warms both up, times them in alternating
 * blocks, then times each condition alone through ConditionCheck for a line on stderr. All three
 * loops feed allOk, which the table row needs besides the ratio.
 */
#include "ConditionsBench.h"

#include "BenchClock.h"
#include "BenchPages.h"
#include "ResultTable.h"
#include "Samples.h"

#include "fetch/Page.h"
#include "monitor/ConditionCheck.h"
#include "monitor/MonitorSession.h"
#include "monitor/SiteCheck.h"
#include "sites/SiteList.h"
#include "sites/SiteSettingsStore.h"
#include "sites/SiteTable.h"
#include "support/HttpFixture.h"
#include "support/MonitorWaits.h"
#include "support/TestFolder.h"

#include <cstdio>

namespace {

constexpr qint64 kPageBytes = 1024 * 1024;
// 5 rounds of 9 give 45 timed checks for each site.
constexpr int kRounds = 5;
constexpr int kPerBlock = 9;

double msSince(qint64 startNs)
{
    return double(BenchClock::wallNs() - startNs) / 1e6;
}

// Ten conditions an operator would set on a news page, all holding: what
// must be there, what must not, two expressions and the word list.
QList<PageCondition> tenConditions()
{
    // The list is tied to what BenchPages::make writes. Item 100 exists because an item takes
    // about 150 bytes and 1 MiB holds thousands of them; the footer supplies its class and the
    // "&copy; 2024" that the second expression finds. The excluded texts do not occur in the page.
    // A change to the page text or a much smaller page can make a condition fail and so clear
    // allOk.
    return {
        PageCondition::contains(QStringLiteral("新闻中心")),
        PageCondition::contains(QStringLiteral("今日要闻第100条")),
        PageCondition::contains(QStringLiteral("class=\"footer\"")),
        PageCondition::contains(QStringLiteral("服务稳定"), false),
        PageCondition::excludes(QStringLiteral("网站维护中")),
        PageCondition::excludes(QStringLiteral("404 Not Found"), false),
        PageCondition::excludes(QStringLiteral("数据库连接失败")),
        PageCondition::matches(QStringLiteral("/今日要闻第\\d+条/")),
        PageCondition::matches(QStringLiteral("/&copy; 20\\d\\d/")),
        PageCondition::noListWord(),
    };
}

} // namespace

void ConditionsBench::run(ResultTable& table)
{
    std::fprintf(stderr, "[2c] check cost: ten conditions against the keyword alone\n");
    HttpFixture server;
    TestFolder folder;
    folder.installAlarm();
    MonitorSession w(folder.path());
    HttpRoute route;
    route.body = BenchPages::make(kPageBytes, 1);
    route.headers = {{"Content-Type", BenchPages::contentType()}};
    server.setRoute(QStringLiteral("/page"), route);
    const QString url = server.url(QStringLiteral("/page"));

    w.sites()->addSite(QStringLiteral("keyword"), url, BenchPages::keyword());
    const SiteRowRef plain = w.table()->at(w.sites()->siteCount());
    w.sites()->addSite(QStringLiteral("conditions"), url, BenchPages::keyword());
    const SiteRowRef conditioned = w.table()->at(w.sites()->siteCount());
    SiteSettings settings;
    settings.conditions.conditions = tenConditions();
    // Settings are stored under the site's id, not its row number. If they were refused, both
    // sites would run the same check and a ratio near 1 would say nothing about conditions, hence
    // the warning.
    if (!w.sites()->settings()->setSettings(conditioned->id, settings))
        std::fprintf(stderr, "    warning: the conditions were not kept\n");

    // First-use costs are not what the figure is about.
    MonitorWaits::check(w.check(), plain);
    MonitorWaits::check(w.check(), conditioned);

    Samples keywordOnly;
    Samples withConditions;
    bool allOk = true;
    // Taking turns lets a slow stretch of the machine fall on both sites, while the repeats within
    // a block keep one kind of check running undisturbed.
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kPerBlock; ++i) {
            const qint64 t0 = BenchClock::wallNs();
            MonitorWaits::check(w.check(), plain);
            keywordOnly.add(msSince(t0));
            allOk = allOk && plain->outcome.kind == CheckOutcome::Kind::Success;
        }
        for (int i = 0; i < kPerBlock; ++i) {
            const qint64 t0 = BenchClock::wallNs();
            MonitorWaits::check(w.check(), conditioned);
            withConditions.add(msSince(t0));
            allOk = allOk && conditioned->outcome.kind == CheckOutcome::Kind::Success;
        }
    }
    // Speaks for the timed checks only. allOk can still turn false in the loop below, and that too
    // fails the table row.
    if (!allOk)
        std::fprintf(stderr, "    warning: a check did not succeed: %s\n",
                     qPrintable(conditioned->outcome.conditionFault));
    // What each condition costs alone on a fresh page, for the note.
    QStringList each;
    for (const PageCondition& condition : tenConditions()) {
        Samples alone;
        for (int i = 0; i < kPerBlock; ++i) {
            // A new Page for each run, built before t0: building it is not timed, and nothing an
            // earlier run may have left in a page can shorten this one.
            const Page page = Page::fromBody(route.body, BenchPages::contentType());
            const qint64 t0 = BenchClock::wallNs();
            const QString fault = ConditionCheck::firstFailure(page, {condition});
            alone.add(msSince(t0));
            // An empty fault means that the condition held.
            allOk = allOk && fault.isEmpty();
        }
        // A condition without a text of its own, such as the word list, is shown under a fixed
        // label.
        each.append(QStringLiteral("%1 %2 ms")
                        .arg(condition.text.isEmpty() ? QStringLiteral("违规词") : condition.text)
                        .arg(alone.median(), 0, 'f', 2));
    }
    std::fprintf(stderr, "    each alone: %s\n", qPrintable(each.join(QStringLiteral(", "))));
    std::fprintf(stderr, "    keyword only ms:    %s\n", qPrintable(keywordOnly.summary()));
    std::fprintf(stderr, "    ten conditions ms:  %s\n", qPrintable(withConditions.summary()));
    // With 10 ms for the keyword alone, 11 ms gives 1.10 and meets the target, 13 ms gives 1.30
    // and misses it.
    const double ratio = withConditions.median() / keywordOnly.median();
    // The page size and the numbers of conditions in this text are written by hand: a change to
    // kPageBytes or tenConditions() has to be repeated here.
    table.add({QStringLiteral("2c. Check cost: one site check with ten conditions (4 包含, 3 "
                              "不包含, 2 匹配, the word list), 1 MiB page, median of %1")
                   .arg(withConditions.count()),
               QStringLiteral("%1 ms").arg(withConditions.median(), 0, 'f', 1),
               QStringLiteral("%1 ms (the same check, keyword only)")
                   .arg(keywordOnly.median(), 0, 'f', 1),
               QString::number(ratio, 'f', 2), QStringLiteral("≤ 1.2"), ratio <= 1.2 && allOk});
}
