#include "StartupBench.h"

#include "BenchPages.h"
#include "ChildProgram.h"
#include "ResultTable.h"
#include "Samples.h"

#include "sites/SiteFile.h"
#include "support/TestFolder.h"

#include <cstdio>

namespace {

constexpr int kSites = 30;
constexpr int kRuns = 21;

// The start-up of one kind of program, whole and by phase, in milliseconds.
struct Startup
{
    Samples total;
    Samples load;   // exec and the dynamic loader, up to main
    Samples app;    // QApplication
    Samples window; // building the window (for the program: the main window with its site list
                    // read, tray and notifier)
    Samples shown;  // show() until the first paint is over

    void measure(const QString& name, const QStringList& arguments)
    {
        const ChildProgram::Run run = ChildProgram::run(name, arguments);
        const auto at = [&run](const char* key) {
            return run.values.value(QString::fromLatin1(key), -1);
        };
        if (!run.ok || at("shown") < 0 || at("main") < 0) {
            std::fprintf(stderr, "    warning: %s: %s\n", qPrintable(name), qPrintable(run.error));
            return;
        }
        const auto ms = [](qint64 from, qint64 to) { return double(to - from) / 1e6; };
        total.add(ms(run.launchedNs, at("shown")));
        load.add(ms(run.launchedNs, at("main")));
        app.add(ms(at("main"), at("app")));
        window.add(ms(at("app"), at("form")));
        shown.add(ms(at("form"), at("shown")));
    }

    QString phases() const
    {
        return QStringLiteral("loading %1, QApplication %2, window %3, show to painted %4 ms")
            .arg(load.median(), 0, 'f', 1)
            .arg(app.median(), 0, 'f', 1)
            .arg(window.median(), 0, 'f', 1)
            .arg(shown.median(), 0, 'f', 1);
    }
};

} // namespace

void StartupBench::run(ResultTable& table)
{
    std::fprintf(stderr, "[4] start-up with %d sites\n", kSites);
    TestFolder folder;
    folder.installAlarm();
    QStringList values;
    for (int i = 1; i <= kSites; ++i) {
        // Never fetched: nothing is fetched before monitoring starts.
        values << QStringLiteral("网站%1").arg(i)
               << QStringLiteral("http://127.0.0.1:9/site%1/index.html").arg(i)
               << BenchPages::keyword();
    }
    SiteFile(folder.webIni()).save(values);

    const QString duvidar = QStringLiteral("bench_child_duvidar");
    const QString minimal = QStringLiteral("bench_child_minimal");
    const QStringList duvidarArgs{QStringLiteral("start"), folder.path()};

    Startup warmUp;
    // One run of each first, so that both find their libraries in the page cache.
    warmUp.measure(duvidar, duvidarArgs);
    warmUp.measure(minimal, {});

    Startup program;
    Startup reference;
    for (int i = 0; i < kRuns; ++i) {
        // Alternate the order, so that neither always follows the other.
        if (i % 2 == 0) {
            program.measure(duvidar, duvidarArgs);
            reference.measure(minimal, {});
        } else {
            reference.measure(minimal, {});
            program.measure(duvidar, duvidarArgs);
        }
    }
    std::fprintf(stderr, "    program ms:   %s\n      %s\n", qPrintable(program.total.summary(1)),
                 qPrintable(program.phases()));
    std::fprintf(stderr, "    reference ms: %s\n      %s\n", qPrintable(reference.total.summary(1)),
                 qPrintable(reference.phases()));

    const double ratio = program.total.median() / reference.total.median();
    table.add({QStringLiteral("4. Start-up to main window shown, %1 sites, median of %2")
                   .arg(kSites)
                   .arg(program.total.count()),
               QStringLiteral("%1 ms").arg(program.total.median(), 0, 'f', 1),
               QStringLiteral("%1 ms (minimal Qt window with one line of Chinese)")
                   .arg(reference.total.median(), 0, 'f', 1),
               QString::number(ratio, 'f', 2), QStringLiteral("≤ 1.5"),
               ratio <= 1.5 && program.total.count() == kRuns});
    table.note(QStringLiteral("4: program: %1. Minimal window with one line of Chinese: %2.")
                   .arg(program.phases(), reference.phases()));
}
