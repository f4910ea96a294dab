// Runs the eight figures of what the watchdog costs its user's machine, each
// beside a reference measured in the same run, and prints them as a table.
//   duvidar_bench [--only 1,3,...] (9: figures 6c-6d only, 10: the alert row of 6 only, 11:
//   history, 12: ignore rules by count, 13: whole program per check with the peers, 14: by
//   list size, 16: "同时检查" over 1,000 sites)
// Figures: 1 idle, 2 check cost, 3 text work, 4 start-up, 5 memory,
// 6 responsiveness (with its compressed pages; 9 runs those alone), 7 diff,
// 8 scale, 10 history, 12 ignore rules by count, 13 whole program per
// check beside blackbox_exporter and check_http, 14 the same by list size.
#include "CheckCostBench.h"
#include "ConditionsBench.h"
#include "DiffBench.h"
#include "HistoryBench.h"
#include "IdleBench.h"
#include "ImportBench.h"
#include "MachineInfo.h"
#include "MemoryBench.h"
#include "ParallelBench.h"
#include "ResponsivenessBench.h"
#include "ResultTable.h"
#include "RuleCountBench.h"
#include "ScaleBench.h"
#include "StartupBench.h"
#include "TextBench.h"
#include "WholeCheckBench.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>
#include <curl/curl.h>
#include <memory>

int main(int argc, char* argv[])
{
    // No display and no sound card needed; the children inherit both settings.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER"))
        qputenv("SDL_AUDIODRIVER", "dummy");
    // A desktop session gives each user a private runtime folder in memory
    // ($XDG_RUNTIME_DIR, a tmpfs), where the program keeps its lock file and
    // socket. Without one, make one the same way, so that the lock file is not
    // written (and synced) to a disk as no desktop would have it.
    std::unique_ptr<QTemporaryDir> runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString memory = QStringLiteral("/dev/shm");
        runtime = std::make_unique<QTemporaryDir>(
            (QFileInfo(memory).isWritable() ? memory : QDir::tempPath()) +
            QStringLiteral("/duvidar-bench-XXXXXX"));
        if (runtime->isValid())
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
    }
    QApplication app(argc, argv);

    QSet<int> only;
    const QStringList args = QCoreApplication::arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--only"));
    if (at >= 0) {
        for (const QString& n : args.value(at + 1).split(QLatin1Char(','))) {
            bool ok = false;
            const int figure = n.trimmed().toInt(&ok);
            if (!ok || figure < 1 || figure > 16) {
                std::fprintf(stderr, "duvidar_bench: --only takes figure numbers 1 to 16\n");
                return 2;
            }
            only.insert(figure);
        }
    }
    const auto wanted = [&only](int figure) { return only.isEmpty() || only.contains(figure); };

    ResultTable table;
    if (wanted(1))
        IdleBench::run(table);
    if (wanted(2)) {
        CheckCostBench::run(table);
        ConditionsBench::run(table);
    }
    if (wanted(3))
        TextBench::run(table);
    if (wanted(4))
        StartupBench::run(table);
    if (wanted(5))
        MemoryBench::run(table);
    if (wanted(6))
        ResponsivenessBench::run(table);
    // Figure 6 goes on with compressed pages; "--only 9" runs just those.
    if (wanted(6) || only.contains(9))
        ResponsivenessBench::runCompressed(table);
    // And with alerts set up; "--only 10" runs just that.
    if (wanted(6) || only.contains(10))
        ResponsivenessBench::runAlerts(table);
    if (wanted(7))
        DiffBench::run(table);
    // The change window and the tamper cell's tip on large pages go with figure 6.
    if (wanted(6) || wanted(7))
        ResponsivenessBench::runChangeWindow(table);
    // And a check that reads a large changed page for the site's own rules.
    if (wanted(6) || wanted(7))
        ResponsivenessBench::runTamperRules(table);
    if (wanted(8))
        ScaleBench::run(table);
    // The history's figures are 11: "--only 10" is the alert row of figure 6.
    if (wanted(11))
        HistoryBench::run(table);
    if (wanted(12))
        RuleCountBench::run(table);
    if (wanted(13))
        WholeCheckBench::run(table);
    if (wanted(14))
        WholeCheckBench::runListSize(table);
    if (wanted(15))
        ImportBench::run(table);
    if (wanted(16))
        ParallelBench::run(table);

    table.note(QStringLiteral("Machine: %1 cores (%2), Qt %3, libcurl %4, windows offscreen. "
                              "A first touch of a fresh 4 KiB page of memory costs %5 µs here.")
                   .arg(MachineInfo::cores())
                   .arg(MachineInfo::cpuModel(), QString::fromLatin1(qVersion()),
                        QString::fromLatin1(curl_version_info(CURLVERSION_NOW)->version))
                   .arg(MachineInfo::pageFaultMicros(), 0, 'f', 2));
    std::printf("\n%s", qPrintable(table.markdown()));
    return 0;
}
