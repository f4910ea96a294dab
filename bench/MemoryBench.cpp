/*
 * Compares the program's peak memory after a pass with a reference: the peak of a minimal Qt
 * program plus the bytes of the pages that have to be held. Both run as child processes that
 * report named numbers, while this process serves the pages. Each round runs the program first and
 * the minimal one after it, and the medians of the rounds give the ratio, which passes up to 1.3
 * if every site was checked fine.
 */
#include "MemoryBench.h"

#include "BenchPages.h"
#include "ChildProgram.h"
#include "ResultTable.h"
#include "Samples.h"

#include "sites/SiteFile.h"
#include "support/HttpFixture.h"
#include "support/TestFolder.h"

#include <cstdio>

namespace {

constexpr int kSites = 30;
constexpr qint64 kPageBytes = 1024 * 1024;
constexpr int kRuns = 3;
// A baseline page per site, and the page of the latest check.
constexpr int kPagesHeld = kSites + 1;

// The children's figures are in KiB, as is the sum of the pages below.
QString mib(double kib)
{
    return QStringLiteral("%1 MiB").arg(kib / 1024.0, 0, 'f', 1);
}

} // namespace

void MemoryBench::run(ResultTable& table)
{
    std::fprintf(stderr, "[5] peak memory after a pass over %d sites with 1 MiB pages\n", kSites);
    // The server lives in this process, so its copies of the pages are not
    // counted against the program, which runs as a child.
    HttpFixture server;
    QStringList values;
    for (int i = 1; i <= kSites; ++i) {
        const QString path = QStringLiteral("/site%1").arg(i);
        HttpRoute route;
        // The site's number is the seed, so the sites do not all serve the same bytes.
        route.body = BenchPages::make(kPageBytes, i);
        route.headers = {{"Content-Type", BenchPages::contentType()}};
        server.setRoute(path, route);
        // The list is flat, three strings to a site: name, address, keyword.
        values << QStringLiteral("网站%1").arg(i) << server.url(path) << BenchPages::keyword();
    }

    Samples program;
    Samples programNow;
    Samples programShown;
    Samples reference;
    bool allOk = true;
    for (int i = 0; i < kRuns; ++i) {
        // A folder of its own for each run: the program resumes what the last
        // run on a folder left (monitoring, tamper checks), and each run is a
        // first start.
        TestFolder folder;
        folder.installAlarm();
        SiteFile(folder.webIni()).save(values);
        const ChildProgram::Run run = ChildProgram::run(
            QStringLiteral("bench_child_duvidar"), {QStringLiteral("pass"), folder.path()}, 300000);
        const qint64 ok = run.values.value(QStringLiteral("ok"));
        // A child that did not report "ok" yields 0 here, which counts as a failure like any other
        // shortfall.
        if (!run.ok || ok != kSites) {
            std::fprintf(stderr, "    warning: pass run: %s, %lld of %d sites checked fine\n",
                         qPrintable(run.error), static_cast<long long>(ok), kSites);
            allOk = false;
        }
        // Without this test a missing value would enter the medians as 0 and make the program look
        // small. The row's label therefore gives the number of samples and not kRuns.
        if (run.values.contains(QStringLiteral("passmaxrss"))) {
            program.add(double(run.values.value(QStringLiteral("passmaxrss"))));
            programNow.add(double(run.values.value(QStringLiteral("passrss"))));
            programShown.add(double(run.values.value(QStringLiteral("maxrss"))));
        }
        const ChildProgram::Run ref = ChildProgram::run(QStringLiteral("bench_child_minimal"), {});
        if (ref.ok && ref.values.contains(QStringLiteral("maxrss")))
            reference.add(double(ref.values.value(QStringLiteral("maxrss"))));
    }

    // 31 pages of 1024 KiB are 31744 KiB, or 31 MiB. With a minimal program of 50 MiB the
    // reference is 81 MiB, and the program may peak at 105.3 MiB.
    const double pagesKib = double(kPagesHeld * kPageBytes) / 1024.0;
    const double ref = reference.median() + pagesKib;
    const double ratio = program.median() / ref;
    table.add({QStringLiteral("5. Peak RSS after a pass over %1 sites, 1 MiB pages, tamper "
                              "baselines, median of %2")
                   .arg(kSites)
                   .arg(program.count()),
               mib(program.median()),
               QStringLiteral("%1 (minimal Qt window with Chinese text %2 + %3 pages × 1 MiB)")
                   .arg(mib(ref), mib(reference.median()))
                   .arg(kPagesHeld),
               QString::number(ratio, 'f', 2), QStringLiteral("≤ 1.3"), ratio <= 1.3 && allOk});
    // What the pass added is the difference of two medians, which need not come from the same run.
    table.note(QStringLiteral("5: the program's peak was %1 when its window was first shown "
                              "(before any fetch); the pass added %2 for %3 pages of 1 MiB, "
                              "which the program holds as the bytes received. Resident right after "
                              "the pass: %4.")
                   .arg(mib(programShown.median()))
                   .arg(mib(program.median() - programShown.median()))
                   .arg(kPagesHeld)
                   .arg(mib(programNow.median())));
}
