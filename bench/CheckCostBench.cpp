/*
 * Times full site checks, bare libcurl transfers and the fetcher alone on the same page from one
 * test server, for two page sizes. For each size, run() registers the page, adds a site for it,
 * records a tamper baseline and runs the three paths once untimed. It then measures them in
 * alternating blocks and divides the median check by the median bare transfer. A failed check or
 * bare transfer clears allOk, which fails the table row whatever the ratio.
 */
#include "CheckCostBench.h"

#include "BareCurl.h"
#include "BenchClock.h"
#include "BenchPages.h"
#include "ResultTable.h"
#include "Samples.h"

#include "fetch/PageFetcher.h"
#include "monitor/MonitorSession.h"
#include "monitor/SiteCheck.h"
#include "monitor/TamperSwitch.h"
#include "sites/SiteList.h"
#include "sites/SiteTable.h"
#include "support/HttpFixture.h"
#include "support/MonitorWaits.h"
#include "support/TestFolder.h"

#include <cstdio>

namespace {

// Nanoseconds to milliseconds: a span of 2,500,000 ns gives 2.5. The clock is read first, so what
// the caller does with the result stays out of the figure.
double msSince(qint64 startNs)
{
    return double(BenchClock::wallNs() - startNs) / 1e6;
}

struct Case
{
    const char* label;
    qint64 bytes;
    // Runs of one path in a row. Times kRounds it gives the samples behind each median: 9 x 3 = 27
    // for 1 MiB, 4 x 3 = 12 for 10 MiB.
    int perBlock;
};

constexpr int kRounds = 3;

} // namespace

void CheckCostBench::run(ResultTable& table)
{
    std::fprintf(stderr, "[2] check cost: a site check against a bare libcurl transfer\n");
    HttpFixture server;
    TestFolder folder;
    folder.installAlarm();
    MonitorSession w(folder.path());
    SiteTable* rows = w.table();

    const Case cases[] = {{"1 MiB", 1024 * 1024, 9}, {"10 MiB", 10 * 1024 * 1024, 4}};
    char letter = 'a';
    for (const Case& c : cases) {
        const QString path = QStringLiteral("/page-%1").arg(c.bytes);
        HttpRoute route;
        route.body = BenchPages::make(c.bytes, 1);
        route.headers = {{"Content-Type", BenchPages::contentType()}};
        server.setRoute(path, route);
        const QString url = server.url(path);

        w.sites()->addSite(QString::fromLatin1(c.label), url, BenchPages::keyword());
        // The site just added is taken to be the last row, so the count after the add serves as
        // its row number.
        const int row = w.sites()->siteCount();
        const SiteRowRef item = rows->at(row);
        // The tamper check on, as the "gm" command leaves it: every check compares pages.
        rows->armTamper(item);
        // Has to come before the checks below: they are compared with this page, and a timed run
        // counts as good only when its tamper state is Clean.
        MonitorWaits::baseline(w.tamper(), item);
        if (item->evidence.baseline().isTextEmpty())
            std::fprintf(stderr, "    warning: no baseline page for the %s site\n", c.label);

        // Warm every path up once: first-use costs are not what the figure is about.
        MonitorWaits::check(w.check(), item);
        BareCurl::fetch(url);
        w.fetcher()->fetchPage(url);

        Samples check;
        Samples fetchOnly;
        Samples bare;
        Samples checkFaults;
        Samples bareFaults;
        bool allOk = true;
        // Blocks of each path in turn: a path repeated settles into its own
        // steady use of memory, which is what a program that checks again and
        // again sees; taking turns spreads a noisy stretch of the machine over all.
        for (int round = 0; round < kRounds; ++round) {
            for (int i = 0; i < c.perBlock; ++i) {
                // Read before t0 and again after msSince, so that the getrusage calls themselves
                // stay outside the timed span.
                const qint64 f0 = BenchClock::threadPageFaults();
                const qint64 t0 = BenchClock::wallNs();
                w.setCurrentRow(row);
                MonitorWaits::check(w.check(), item);
                check.add(msSince(t0));
                checkFaults.add(double(BenchClock::threadPageFaults() - f0));
                // A check that stops early on an error could be quick and flatter the median, so
                // one bad run is enough to fail the row.
                allOk = allOk && item->outcome.kind == CheckOutcome::Kind::Success &&
                        item->tamper == TamperState::Clean;
            }
            for (int i = 0; i < c.perBlock; ++i) {
                const qint64 f0 = BenchClock::threadPageFaults();
                const qint64 t0 = BenchClock::wallNs();
                const qint64 received = BareCurl::fetch(url);
                bare.add(msSince(t0));
                bareFaults.add(double(BenchClock::threadPageFaults() - f0));
                // The page has exactly c.bytes bytes and fetch gives -1 on failure, so this one
                // comparison catches a failed transfer and a short one.
                allOk = allOk && received == c.bytes;
            }
            // These times go to stderr and into the note; the ratio does not use them.
            for (int i = 0; i < c.perBlock; ++i) {
                const qint64 t0 = BenchClock::wallNs();
                w.fetcher()->fetchPage(url);
                fetchOnly.add(msSince(t0));
            }
        }
        if (!allOk)
            std::fprintf(stderr, "    warning: a %s check or transfer did not succeed\n", c.label);

        std::fprintf(stderr, "    %s checkSite ms: %s\n", c.label, qPrintable(check.summary()));
        std::fprintf(stderr, "    %s fetchPage ms:  %s\n", c.label,
                     qPrintable(fetchOnly.summary()));
        std::fprintf(stderr, "    %s bare curl ms: %s\n", c.label, qPrintable(bare.summary()));
        std::fprintf(stderr, "    %s page faults: check %s, bare %s\n", c.label,
                     qPrintable(checkFaults.summary(0)), qPrintable(bareFaults.summary(0)));
        // The target is tested on the unrounded ratio: 1.204 is printed as 1.20 and still misses
        // it.
        const double ratio = check.median() / bare.median();
        table.add(
            {QStringLiteral("2%1. Check cost: one site check, %2 page, median of %3")
                 .arg(QLatin1Char(letter++))
                 .arg(QString::fromLatin1(c.label))
                 .arg(check.count()),
             QStringLiteral("%1 ms").arg(check.median(), 0, 'f', 1),
             QStringLiteral("%1 ms (bare libcurl easy transfer)").arg(bare.median(), 0, 'f', 1),
             QString::number(ratio, 'f', 2), QStringLiteral("≤ 1.2"), ratio <= 1.2 && allOk});
        // Adding the row moved letter on, so the note steps back by one: after row 2a letter is
        // 'b', and the note has to say 2a.
        table.note(
            QStringLiteral("2%1: the fetch alone (PageFetcher::fetchPage: the transfer, without "
                           "decoding) takes %2 ms. Fresh memory pages touched by the UI "
                           "thread: %3 per check, %4 per bare transfer.")
                .arg(QLatin1Char(char(letter - 1)))
                .arg(fetchOnly.median(), 0, 'f', 1)
                .arg(checkFaults.median(), 0, 'f', 0)
                .arg(bareFaults.median(), 0, 'f', 0));
    }
}
