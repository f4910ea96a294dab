// The watchdog started as its own main starts it (ProgramWindow: translations,
// style, termination signal, one copy per folder, main window, desktop
// notifications, tray icon), with the site folder given on the command line so
// that the bench can hand it a site list.
//   bench_child_duvidar start FOLDER   report when the main window is shown, then quit
//   bench_child_duvidar pass FOLDER    then tick every site, start monitoring, take the
//                                      tamper baselines, run one pass and report memory
//   bench_child_duvidar checks FOLDER TICKED PASSES
//                                      tick the first TICKED sites, start monitoring and,
//                                      after that first pass, report the CPU of PASSES
//                                      more and of as long idle; with metrics set in the
//                                      folder's settings, /metrics is scraped every second
#include "ShownReporter.h"

#include "BenchClock.h"
#include "MainWindow.h"
#include "ProgramWindow.h"
#include "SingleInstance.h"
#include "SiteTableModel.h"
#include "TerminationSignal.h"
#include "monitor/MonitorCycle.h"
#include "monitor/MonitorSession.h"

#include "metrics/MetricsServer.h"
#include "sites/SiteTable.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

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

void waitForPass(MonitorSession* w)
{
    if (!w->cycle()->passRunning())
        return;
    QEventLoop loop;
    QObject::connect(w->cycle(), &MonitorCycle::passFinished, &loop, &QEventLoop::quit);
    loop.exec();
}

// One GET of /metrics read to its end, as a scraper does.
void scrape(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const char request[] = "GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (::send(fd, request, sizeof request - 1, 0) > 0) {
            char buffer[65536];
            while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
            }
        }
    }
    ::close(fd);
}

void checks(ProgramWindow& program, int ticked, int passes)
{
    MainWindow& window = *program.window();
    MonitorSession* w = window.session();
    w->cycle()->setPacingMs(0);
    SiteTable* table = w->table();
    w->selectAll(false);
    for (int r = 1; r <= qMin(ticked, table->count()); ++r)
        table->setChecked(r, true);
    std::atomic<bool> scraping{true};
    std::thread scraper;
    if (MetricsServer* server = program.metricsServer()) {
        const quint16 port = server->port();
        scraper = std::thread([port, &scraping] {
            while (scraping) {
                scrape(port);
                for (int i = 0; i < 10 && scraping; ++i)
                    ::usleep(100000);
            }
        });
    }
    window.toolbarClicked(QStringLiteral("ks")); // the first pass: libraries, tables, caches
    waitForPass(w);
    w->passTimer()->stop();
    w->progressTimer()->stop();

    // The same time idle, to take away what the program spends anyway.
    const auto idleFor = [](qint64 ms) {
        QEventLoop loop;
        QTimer::singleShot(int(ms), &loop, &QEventLoop::quit);
        loop.exec();
    };
    QElapsedTimer wall;
    wall.start();
    const qint64 cpu0 = BenchClock::processCpuNs();
    for (int p = 0; p < passes; ++p) {
        w->cycle()->runPass();
        waitForPass(w);
        w->passTimer()->stop();
        w->progressTimer()->stop();
    }
    const qint64 cpu = BenchClock::processCpuNs() - cpu0;
    const qint64 wallNs = wall.nsecsElapsed();
    const qint64 idle0 = BenchClock::processCpuNs();
    idleFor(qMax<qint64>(1000, wallNs / 1000000));
    const qint64 idle = BenchClock::processCpuNs() - idle0;
    scraping = false;
    if (scraper.joinable())
        scraper.join();

    SiteTableModel* model = window.model();
    int ok = 0;
    for (int r = 0; r < qMin(ticked, model->rowCount()); ++r) {
        if (model->data(model->index(r, SiteTableModel::ColStatus)).toString() ==
            QStringLiteral("正常"))
            ++ok;
    }
    ShownReporter::report("checks", qint64(passes) * qMin(ticked, table->count()));
    ShownReporter::report("ok", ok);
    ShownReporter::report("cpuns", cpu);
    ShownReporter::report("wallns", wallNs);
    ShownReporter::report("idlecpuns", idle);
    ShownReporter::report("idlewallns", qMax<qint64>(1000, wallNs / 1000000) * 1000000);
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
    const bool checking = args.value(1) == QLatin1String("checks");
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
    new ShownReporter(&window, [&window, &program, pass, checking, args] {
        if (pass)
            onePass(window);
        if (checking) {
            // The metrics page starts once the window has settled.
            QEventLoop settle;
            QTimer::singleShot(1000, &settle, &QEventLoop::quit);
            settle.exec();
            checks(program, args.value(3).toInt(), args.value(4).toInt());
        }
        QCoreApplication::exit(0);
    });
    window.show();
    return app.exec();
}
