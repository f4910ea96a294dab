/*
 * Puts a price in CPU time on one site check of the whole program and compares it with two other
 * monitors fetching the same pages from a local server. Each is metered its own way: the program's
 * child process reports its counters, the long-running exporter is read from /proc, and the
 * short-lived plugin processes are summed by the kernel once they have ended. The first figure
 * varies the page, the second the list length while 30 sites stay ticked. A failed program run
 * warns and fails its row without stopping the bench.
 */
#include "WholeCheckBench.h"

#include "BenchClock.h"
#include "BenchPages.h"
#include "ChildProgram.h"
#include "ResultTable.h"
#include "sites/SiteFile.h"
#include "support/HttpFixture.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <cstdio>
#include <curl/curl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kSites = 30;

// The repeat counts fall as pages grow. A pass covers 30 sites, so 10 passes are 300 checks,
// whereas probes and plugins count single checks.
struct PageCase
{
    const char* name;
    QByteArray body;
    QByteArray contentType;
    int passes;
    int probes;  // blackbox_exporter's
    int plugins; // check_http's
    double goalMs;
};

struct Cpu
{
    bool ok = false;
    double perCheckMs = 0;
    qint64 checks = 0;
    qint64 found = 0;
    QString error;
};

// The program over passes of `ticked` of the folder's sites.
Cpu programCpu(const TestFolder& folder, int ticked, int passes)
{
    const ChildProgram::Run run = ChildProgram::run(
        QStringLiteral("bench_child_duvidar"),
        {QStringLiteral("checks"), folder.path(), QString::number(ticked), QString::number(passes)},
        600000);
    Cpu cpu;
    cpu.checks = run.values.value(QStringLiteral("checks"));
    cpu.found = run.values.value(QStringLiteral("ok"));
    if (!run.ok || cpu.checks <= 0) {
        cpu.error = run.error;
        return cpu;
    }
    // Idle CPU is scaled from the idle stretch to the length of the passes: 20 ms used in 2 idle
    // seconds become 100 ms over 10 s of passes. Of 700 ms used, 600 ms remain, or 2 ms for each
    // of 300 checks. The lower bound of 1 prevents division by zero.
    const double idle = double(run.values.value(QStringLiteral("idlecpuns"))) *
                        double(run.values.value(QStringLiteral("wallns"))) /
                        double(qMax<qint64>(1, run.values.value(QStringLiteral("idlewallns"))));
    const double busy = double(run.values.value(QStringLiteral("cpuns"))) - idle;
    cpu.perCheckMs = busy / double(cpu.checks) / 1e6;
    cpu.ok = true;
    return cpu;
}

// Addresses repeat after `pages` sites: with 30 pages, row 30 gets /site30 and row 31 gets /site1
// again. A list can thus be longer than the set of routes.
QStringList siteValues(const HttpFixture& server, int count, int pages)
{
    QStringList values;
    for (int i = 1; i <= count; ++i) {
        values << QStringLiteral("网站%1").arg(i)
               << server.url(QStringLiteral("/site%1").arg((i - 1) % pages + 1))
               << BenchPages::keyword();
    }
    return values;
}

// CPU (user + system) a process has used so far, from /proc.
qint64 processCpuNs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The program name in brackets may itself hold spaces or brackets, so the split starts behind
    // the last one. State then has index 0, which puts the 14th and 15th fields at 11 and 12.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    // utime and stime are the 14th and 15th fields; state is the 3rd.
    const qint64 ticks = fields.at(11).toLongLong() + fields.at(12).toLongLong();
    // With the usual 100 ticks a second a tick is 10 ms, so 300 ticks are 3 s. A single short
    // check is too small for this scale.
    return ticks * (1000000000LL / sysconf(_SC_CLK_TCK));
}

// libcurl hands over the body in pieces and takes a return value other than the size given as an
// error, so the full size is returned.
size_t collect(char* data, size_t size, size_t count, void* out)
{
    static_cast<QByteArray*>(out)->append(data, qsizetype(size * count));
    return size * count;
}

// An error and an empty body look alike to the caller. The handle is reused between calls and
// still points at the previous call's `body`, so the target must be set anew each time.
QByteArray get(CURL* curl, const QByteArray& url)
{
    QByteArray body;
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    // Keeps proxy settings of the environment from diverting loopback requests.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(curl) != CURLE_OK)
        return {};
    return body;
}

// `ran` tells a missing tool from a measured one; `found` holds if every request found the
// keyword, the exporter's unmeasured first one included.
struct Peer
{
    bool ran = false;
    double perCheckMs = 0;
    double wallMs = 0; // of all the probes
    int count = 0;
    bool found = false;
};

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Debian's blackbox_exporter, listening on loopback only, with a module
// whose body must match the keyword.
class Blackbox
{
public:
    // An early return leaves m_curl null, so isRunning() is false and probe() reports a tool that
    // did not run.
    Blackbox()
    {
        const QString program =
            QStandardPaths::findExecutable(QStringLiteral("prometheus-blackbox-exporter"));
        if (program.isEmpty())
            return;
        QFile config(m_dir.filePath(QStringLiteral("blackbox.yml")));
        if (!config.open(QIODevice::WriteOnly))
            return;
        config.write("modules:\n"
                     "  keyword:\n"
                     "    prober: http\n"
                     "    timeout: 60s\n"
                     "    http:\n"
                     "      preferred_ip_protocol: ip4\n"
                     "      fail_if_body_not_matches_regexp:\n"
                     "        - \"" +
                     BenchPages::keyword().toUtf8() + "\"\n");
        // Writes out the buffered text before the exporter reads the file.
        config.close();
        m_port = freePort();
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, {QStringLiteral("--config.file=%1").arg(config.fileName()),
                                  QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(m_port),
                                  QStringLiteral("--log.level=warn")});
        if (!m_process.waitForStarted())
            return;
        m_curl = curl_easy_init();
        // Being started does not mean listening yet, so the metrics page is polled up to 100
        // times, 0.1 s apart.
        for (int i = 0;
             i < 100 &&
             get(m_curl, "http://127.0.0.1:" + QByteArray::number(m_port) + "/metrics").isEmpty();
             ++i)
            ::usleep(100000);
    }
    ~Blackbox()
    {
        if (m_curl)
            curl_easy_cleanup(m_curl);
        // Asks first and kills after 10 s. The process is waited for here, before m_dir with its
        // configuration is removed. If it never started, the waits return at once.
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool isRunning() const { return m_process.state() == QProcess::Running && m_curl; }

    Peer probe(const QString& target, int count)
    {
        Peer peer;
        if (!isRunning())
            return peer;
        QUrl url(QStringLiteral("http://127.0.0.1:%1/probe").arg(m_port));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("module"), QStringLiteral("keyword"));
        query.addQueryItem(QStringLiteral("target"), target);
        url.setQuery(query);
        const QByteArray address = url.toEncoded();
        // One probe first: its start-up costs are not the probes'.
        peer.found = get(m_curl, address).contains("\nprobe_success 1");
        // Charges the exporter's process alone; the curl side of each request runs in this process
        // and is not counted.
        const qint64 cpu0 = processCpuNs(m_process.processId());
        QElapsedTimer wall;
        wall.start();
        // The request stands left of && so that it is sent even after an earlier miss; otherwise
        // the CPU would be divided by probes never made. The line break in the search text ties
        // the match to the start of a line.
        for (int i = 0; i < count; ++i)
            peer.found = get(m_curl, address).contains("\nprobe_success 1") && peer.found;
        peer.wallMs = double(wall.nsecsElapsed()) / 1e6;
        peer.perCheckMs = double(processCpuNs(m_process.processId()) - cpu0) / 1e6 / count;
        peer.count = count;
        peer.ran = true;
        return peer;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    CURL* m_curl = nullptr;
};

// The kernel adds a child here once it has ended and been waited for. The exporter, still running,
// is therefore not in the plugin's figure, and children that ended earlier cancel out in the
// difference.
qint64 childrenCpuNs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000000LL +
           (qint64(usage.ru_utime.tv_usec) + usage.ru_stime.tv_usec) * 1000LL;
}

// monitoring-plugins-basic's check_http -s: a process per check.
Peer checkHttp(const QUrl& target, int count)
{
    Peer peer;
    const QString plugin = QStringLiteral("/usr/lib/nagios/plugins/check_http");
    if (!QFile::exists(plugin))
        return peer;
    const QStringList arguments = {QStringLiteral("-H"), target.host(),
                                   QStringLiteral("-p"), QString::number(target.port()),
                                   QStringLiteral("-u"), target.path(),
                                   QStringLiteral("-s"), BenchPages::keyword(),
                                   QStringLiteral("-t"), QStringLiteral("60")};
    peer.found = true;
    const qint64 cpu0 = childrenCpuNs();
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < count; ++i) {
        QProcess p;
        p.start(plugin, arguments);
        // Waiting also collects the ended process, without which its CPU would not show in
        // childrenCpuNs().
        p.waitForFinished(120000);
        // Plugins exit with 0 when the check is fine; after a crash the exit code means nothing,
        // hence the test for a normal exit.
        peer.found = peer.found && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    peer.wallMs = double(wall.nsecsElapsed()) / 1e6;
    peer.perCheckMs = double(childrenCpuNs() - cpu0) / 1e6 / count;
    peer.count = count;
    peer.ran = true;
    return peer;
}

QString peerText(const char* name, const Peer& peer)
{
    if (!peer.ran)
        return QStringLiteral("%1 not installed").arg(QString::fromLatin1(name));
    return QStringLiteral("%1 %2 ms%3")
        .arg(QString::fromLatin1(name))
        .arg(peer.perCheckMs, 0, 'f', 2)
        .arg(peer.found ? QString() : QStringLiteral(" (keyword not found)"));
}

} // namespace

void WholeCheckBench::run(ResultTable& table)
{
    std::fprintf(stderr, "[13] whole program CPU per check, %d sites, against the peers\n", kSites);
    const QByteArray utf8 = BenchPages::contentType();
    const PageCase cases[] = {
        {"16 KiB", BenchPages::make(16 * 1024, 1), utf8, 10, 1000, 100, 0.4},
        {"1 MiB GBK, Chinese keyword", BenchPages::makeGbk(1024 * 1024, 3),
         "text/html; charset=gbk", 4, 100, 30, 1.2},
        {"10 MiB", BenchPages::make(10 * 1024 * 1024, 2), utf8, 2, 20, 10, 4.0},
    };
    Blackbox blackbox;
    if (!blackbox.isRunning())
        std::fprintf(stderr, "    warning: blackbox_exporter did not start (Debian package "
                             "prometheus-blackbox-exporter)\n");
    for (const PageCase& c : cases) {
        HttpFixture server;
        HttpRoute route;
        route.body = c.body;
        route.headers = {{"Content-Type", c.contentType}};
        // Thirty addresses with one body: the program visits separate sites, while the peers can
        // probe /site1 alone and still fetch the same page.
        for (int i = 1; i <= kSites; ++i)
            server.setRoute(QStringLiteral("/site%1").arg(i), route);
        TestFolder folder;
        folder.installAlarm();
        SiteFile(folder.webIni()).save(siteValues(server, kSites, kSites));
        const Cpu ours = programCpu(folder, kSites, c.passes);
        if (!ours.ok || ours.found != kSites)
            std::fprintf(stderr, "    warning: %s: %s, %lld of %d sites found their keyword\n",
                         c.name, qPrintable(ours.error), static_cast<long long>(ours.found),
                         kSites);
        const QUrl target(server.url(QStringLiteral("/site1")));
        const Peer box = blackbox.probe(target.toString(), c.probes);
        const Peer plugin = checkHttp(target, c.plugins);
        std::fprintf(stderr,
                     "    %s: Duvidar %.3f ms over %lld checks; blackbox_exporter %.3f ms "
                     "(%d probes in %.0f ms%s); check_http %.3f ms (%d%s)\n",
                     c.name, ours.perCheckMs, static_cast<long long>(ours.checks), box.perCheckMs,
                     box.count, box.wallMs, box.found ? "" : ", keyword not found",
                     plugin.perCheckMs, plugin.count, plugin.found ? "" : ", keyword not found");
        const double anchor = box.ran ? box.perCheckMs : plugin.perCheckMs;
        // The verdict rests on the goal and on the keyword being found at 30 sites: 0.35 ms for
        // the 16 KiB page passes its 0.4 ms whatever the peers took.
        table.add(
            {QStringLiteral("13. Whole program CPU per check, %1 page, %2 sites over %3 passes, "
                            "idle taken away")
                 .arg(QString::fromUtf8(c.name))
                 .arg(kSites)
                 .arg(c.passes),
             QStringLiteral("%1 ms").arg(ours.perCheckMs, 0, 'f', 2),
             QStringLiteral("%1; %2; %3 probes of blackbox_exporter in %4 s")
                 .arg(peerText("blackbox_exporter", box), peerText("check_http -s", plugin))
                 .arg(box.count)
                 .arg(box.wallMs / 1000.0, 0, 'f', 2),
             anchor > 0 ? QStringLiteral("%1× blackbox_exporter, %2× check_http")
                              .arg(ours.perCheckMs / box.perCheckMs, 0, 'f', 2)
                              .arg(ours.perCheckMs / plugin.perCheckMs, 0, 'f', 2)
                        : QStringLiteral("n/a"),
             QStringLiteral("≤ %1 ms").arg(c.goalMs, 0, 'f', 1),
             ours.ok && ours.found == kSites && ours.perCheckMs <= c.goalMs});
    }
}

void WholeCheckBench::runListSize(ResultTable& table)
{
    std::fprintf(stderr, "[14] whole program CPU per check by the size of the list\n");
    HttpFixture server;
    HttpRoute route;
    route.body = BenchPages::make(16 * 1024, 4);
    route.headers = {{"Content-Type", BenchPages::contentType()}};
    for (int i = 1; i <= kSites; ++i)
        server.setRoute(QStringLiteral("/site%1").arg(i), route);
    constexpr double kGoalRatio = 1.1;
    for (const bool metrics : {false, true}) {
        // Restarted for each metrics setting, so a series is compared with its own 100-row figure
        // and not with the other's.
        double first = 0;
        // 100 must come first, because the longer lists are divided by its result.
        for (const int rows : {100, 1000, 20000}) {
            TestFolder folder;
            folder.installAlarm();
            SiteFile(folder.webIni()).save(siteValues(server, rows, kSites));
            if (metrics) {
                // The file closes at the end of this block, before the child process starts. Port
                // 0 leaves the choice of a free port to the system.
                QFile settings(QDir(folder.path()).filePath(QStringLiteral("duvidar.ini")));
                if (settings.open(QIODevice::WriteOnly))
                    settings.write("[Metrics]\nlisten=127.0.0.1:0\n");
            }
            const Cpu ours = programCpu(folder, kSites, 10);
            if (!ours.ok || ours.found != kSites)
                std::fprintf(stderr, "    warning: %d rows: %s, %lld of %d sites found\n", rows,
                             qPrintable(ours.error), static_cast<long long>(ours.found), kSites);
            if (rows == 100)
                first = ours.perCheckMs;
            const double ratio = first > 0 ? ours.perCheckMs / first : 0;
            std::fprintf(stderr, "    %d rows, metrics %s: %.3f ms per check (%.2fx)\n", rows,
                         metrics ? "on" : "off", ours.perCheckMs, ratio);
            // The 100-row line is the yardstick and just has to run. From 0.40 ms there, 0.43 ms
            // is 1.08× and passes, 0.46 ms is 1.15× and fails.
            table.add({QStringLiteral("14. Whole program CPU per check, %1 rows (%2 ticked), "
                                      "metrics page %3%4")
                           .arg(rows)
                           .arg(kSites)
                           .arg(metrics ? QStringLiteral("on") : QStringLiteral("off"))
                           .arg(metrics ? QStringLiteral(", scraped every second") : QString()),
                       QStringLiteral("%1 ms").arg(ours.perCheckMs, 0, 'f', 3),
                       QStringLiteral("%1 ms at 100 rows").arg(first, 0, 'f', 3),
                       QStringLiteral("%1×").arg(ratio, 0, 'f', 2),
                       rows == 100 ? QStringLiteral("n/a")
                                   : QStringLiteral("≤ %1×").arg(kGoalRatio, 0, 'f', 1),
                       ours.ok && (rows == 100 || ratio <= kGoalRatio)});
        }
    }
}
