// The watchdog started as its own main starts it, with the program folder
// given on the command line so that the bench can hand it a site list.
//   bench_child_duvidar start FOLDER   report when the main window is shown, then quit
//   bench_child_duvidar pass FOLDER    then tick every site, start monitoring, take the
//                                      tamper baselines, run one pass and report memory
#include "ShownReporter.h"

#include "BenchClock.h"
#include "app/Form1.h"
#include "app/QtMessageBox.h"
#include "gui/QtTranslations.h"
#include "monitor/MonitorCycle.h"
#include "monitor/Watchdog.h"
#include "sites/SiteTableModel.h"

#include <QApplication>
#include <QTimer>

namespace {

void onePass(Form1& form)
{
    Watchdog* w = form.watchdog();
    // Pacing only spaces the checks out; it holds no memory.
    w->cycle()->setPacingMs(10);
    w->selectAll(true);
    form.ButtonClick(QStringLiteral("ks")); // first pass; monitoring on
    form.ButtonClick(QStringLiteral("gm")); // a baseline page per site
    w->cycle()->runPass();                  // what Timer1's tick runs
    w->Timer1()->stop();
    w->Timer2()->stop();

    SiteTableModel* model = w->model();
    int ok = 0;
    for (int r = 1; r <= model->SiteCount(); ++r) {
        if (model->cellText(r, SiteTableModel::ColStatus) == QStringLiteral("正常") &&
            model->cellText(r, SiteTableModel::ColTamper) == QStringLiteral("正常"))
            ++ok;
    }
    ShownReporter::report("sites", model->SiteCount());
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
    QtTranslations::install(&app);
    QtMessageBox::install();
    const QStringList args = QCoreApplication::arguments();
    const bool pass = args.value(1) == QLatin1String("pass");
    Form1 form(args.value(2));
    ShownReporter::report("main", mainNs);
    ShownReporter::report("app", appNs);
    ShownReporter::report("form", BenchClock::wallNs());
    new ShownReporter(&form, [&form, pass] {
        if (pass)
            onePass(form);
        QCoreApplication::exit(0);
    });
    form.show();
    return app.exec();
}
