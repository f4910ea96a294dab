// The watchdog started as its own main starts it (ProgramWindow: translations,
// style, termination signal, one copy per folder, main window, desktop
// notifications, tray icon), with the site folder given on the command line so
// that the bench can hand it a site list.
//   bench_child_duvidar start FOLDER   report when the main window is shown, then quit
//   bench_child_duvidar pass FOLDER    then tick every site, start monitoring, take the
//                                      tamper baselines, run one pass and report memory
#include "ShownReporter.h"

#include "BenchClock.h"
#include "MainWindow.h"
#include "ProgramWindow.h"
#include "SingleInstance.h"
#include "SiteTableModel.h"
#include "TerminationSignal.h"
#include "monitor/MonitorCycle.h"
#include "monitor/MonitorSession.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

namespace {

void onePass(MainWindow& window)
{
    MonitorSession* w = window.session();
    // Pacing only spaces the checks out; it holds no memory.
    w->cycle()->setPacingMs(10);
    w->selectAll(true);
    window.toolbarClicked(QStringLiteral("ks")); // first pass; monitoring on
    window.toolbarClicked(QStringLiteral("gm")); // a baseline page per site
    w->cycle()->runPass();                       // what the pass timer's tick runs
    // The first pass may still be under way (the baselines' fetches let it
    // start): the figures are of a pass that has ended.
    if (w->cycle()->passRunning()) {
        QEventLoop loop;
        QObject::connect(w->cycle(), &MonitorCycle::passFinished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    w->passTimer()->stop();
    w->progressTimer()->stop();

    SiteTableModel* model = window.model();
    int ok = 0;
    const auto shown = [model](int row, int column) {
        return model->data(model->index(row, column)).toString();
    };
    for (int r = 0; r < model->rowCount(); ++r) {
        if (shown(r, SiteTableModel::ColStatus) == QStringLiteral("正常") &&
            shown(r, SiteTableModel::ColTamper) == QStringLiteral("正常"))
            ++ok;
    }
    ShownReporter::report("sites", model->rowCount());
    ShownReporter::report("ok", ok);
    ShownReporter::report("passmaxrss", BenchClock::peakRssKb());
    ShownReporter::report("passrss", BenchClock::currentRssKb());
}

} // namespace

int main(int argc, char* argv[])
{
    // Phase marks: the libraries are loaded once main runs.
    const qint64 mainNs = BenchClock::wallNs();
    QApplication app(argc, argv);
    const qint64 appNs = BenchClock::wallNs();
    QApplication::setApplicationName(QStringLiteral("Duvidar"));
    ProgramWindow::prepare(&app);
    TerminationSignal termination;
    const QStringList args = QCoreApplication::arguments();
    const bool pass = args.value(1) == QLatin1String("pass");
    const QString siteFolder = args.value(2);
    SingleInstance instance(siteFolder);
    if (instance.start() != SingleInstance::Role::Primary)
        return 1;
    ProgramWindow program(siteFolder, QCoreApplication::applicationDirPath(), &instance,
                          &termination);
    MainWindow& window = *program.window();
    ShownReporter::report("main", mainNs);
    ShownReporter::report("app", appNs);
    ShownReporter::report("form", BenchClock::wallNs());
    new ShownReporter(&window, [&window, pass] {
        if (pass)
            onePass(window);
        QCoreApplication::exit(0);
    });
    window.show();
    return app.exec();
}
