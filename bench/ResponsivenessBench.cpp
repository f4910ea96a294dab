/*
 * Measures how long the UI thread is held up while the monitor works: fetching and inflating
 * pages, checking many sites, comparing changed pages and sending alerts. Each figure takes the
 * same path: loopback servers or generated pages are set up, a TimerLatencyProbe is started, the
 * work is driven from this thread, and the probe's longest delay goes into a row of the
 * ResultTable. Making pages and taking baselines stay outside the probed span, so they don't
 * count. Besides the 50 ms limit, a row may also ask that the work ended as expected, or that
 * memory or pass time stayed within a factor.
 */
#include "ResponsivenessBench.h"

#include "BenchPages.h"
#include "ResultTable.h"
#include "Samples.h"
#include "TimerLatencyProbe.h"

#include "AlertService.h"
#include "ChangeWindow.h"
#include "KeychainSecretStore.h"
#include "MainWindow.h"
#include "alerts/AlertCenter.h"
#include "alerts/AlertSettings.h"
#include "alerts/FileSecretStore.h"
#include "change/PageAnalysisCache.h"
#include "change/TamperEvidence.h"
#include "events/SiteEvents.h"
#include "fetch/PageFetcher.h"
#include "monitor/MonitorCycle.h"
#include "monitor/MonitorSession.h"
#include "monitor/SiteCheck.h"
#include "monitor/TamperSwitch.h"
#include "sites/SiteFile.h"
#include "sites/SiteList.h"
#include "sites/SiteSettingsStore.h"
#include "sites/SiteTable.h"
#include "support/EventWait.h"
#include "support/HttpFixture.h"
#include "support/MonitorWaits.h"
#include "support/ScriptServer.h"
#include "support/TestFolder.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSettings>
#include <QTimer>

#include <cstdio>

namespace {

// With three runs one outlier can't move the median; it still shows in the figure's text as the
// worst value.
constexpr int kRuns = 3;
// Keep this a multiple of 1000: the table prints kIdleMs / 1000 as whole seconds, so 3500 would be
// shown as 3 s.
constexpr int kIdleMs = 3000;

// One line of the test list in run(). The position matters: sites[r - 1] is taken to be row r of
// the window's table.
struct Site
{
    // Starts with a slash, for the server; run() drops it to get the site's name, so "/trickle" is
    // listed as "trickle".
    const char* path;
    HttpRoute route;
    // The row is armed and gets a baseline before anything is timed.
    bool tamper;
    bool large; // ticked only in the pass with a large page
};

// The seed chooses the content: runTamperRules asks for 10 MiB with seed 3 and then seed 4 to get
// two pages that differ.
HttpRoute page(qint64 bytes, int seed)
{
    HttpRoute r;
    r.body = BenchPages::make(bytes, seed);
    r.headers = {{"Content-Type", BenchPages::contentType()}};
    return r;
}

HttpRoute delayed(int ms)
{
    // The seed grows with the delay (1590 for 1500 ms, 2590 for 2500 ms), which keeps it apart
    // from the small seeds of the fast pages.
    HttpRoute r = page(16 * 1024, 90 + ms);
    r.delayMs = ms;
    return r;
}

HttpRoute trickled(qint64 bytes, int bytesPerSec)
{
    // The size and the rate together set how long the answer takes: 4 KiB at 8 KiB a second is
    // about half a second.
    HttpRoute r = page(bytes, 80);
    r.trickleBytesPerSec = bytesPerSec;
    return r;
}

// The longest timer delays of several passes of one kind.
struct Passes
{
    Samples delay;
    // UI thread CPU time in the gap of the pass with the longest delay, which need not be the
    // highest CPU time of all passes.
    double worstGapCpuMs = 0;
    // Starts true and is only ever ANDed, so one bad pass keeps the row from meeting its goal.
    bool allOk = true;

    void add(const TimerLatencyProbe& probe)
    {
        // With delays of 12, 30 and 20 ms the CPU time of the second pass is kept, as 20 is below
        // the maximum of 30. On a tie the later pass wins.
        if (probe.maxDelayMs() >= delay.max())
            worstGapCpuMs = probe.maxGapCpuMs();
        delay.add(probe.maxDelayMs());
    }
};

// The longest timer delay while one compressed page is fetched and searched
// for the keyword, as a site check does, in `runs` fetches.
Samples compressedFetch(HttpFixture& server, const QString& path, int runs, bool& allAsExpected,
                        bool expectFailure)
{
    // The caller must pass allAsExpected as true, since it is only ANDed here. A run that ends
    // otherwise still adds its delay, so the median covers all the runs while the flag fails the
    // row.
    Samples delays;
    TimerLatencyProbe probe;
    for (int i = 0; i < runs; ++i) {
        // A new fetcher for each run, so that no run starts with what an earlier fetcher object
        // holds.
        PageFetcher fetcher;
        // Two minutes, so that a slow machine working through tens of MiB doesn't turn a good
        // fetch into a timeout.
        fetcher.setRequestTimeoutMs(120000);
        probe.start();
        const FetchResult result = fetcher.fetchPage(server.url(path));
        const bool failed = !result.ok;
        // Searched before the probe stops, because the cost of reading the text belongs to the
        // figure. The page is looked at only after a successful fetch.
        const bool found = result.ok && result.page.containsText(BenchPages::keyword());
        probe.stop();
        // For the bomb a failed fetch is the expected end and the keyword is not asked for. For
        // the other pages the fetch must succeed and the keyword must be found; a page that
        // arrives but can't be searched counts as unexpected.
        allAsExpected = allAsExpected && failed == expectFailure && (failed || found);
        delays.add(probe.maxDelayMs());
    }
    return delays;
}

} // namespace

void ResponsivenessBench::runCompressed(ResultTable& table)
{
    std::fprintf(stderr, "[6] responsiveness while compressed pages are inflated\n");
    HttpFixture server;
    HttpRoute bomb;
    // Zeros inflate about a thousand to one: a body of some 65 KiB that
    // would fill more than the 64 MiB a page may have.
    bomb.body = QByteArray(PageFetcher::kMaxBodyBytes + 1024 * 1024, '\0');
    // The route holds the plain body and the fixture compresses it, so the size that the client
    // sees on the wire is far below that of the body.
    bomb.gzip = true;
    server.setRoute(QStringLiteral("/bomb"), bomb);
    // Below the 64 MiB cap once inflated, so this page has to be read in full, where the bomb has
    // to be refused.
    HttpRoute large = page(60 * 1024 * 1024, 7);
    large.gzip = true;
    server.setRoute(QStringLiteral("/gzip-60m"), large);
    HttpRoute gbk;
    gbk.body = BenchPages::makeGbk(46 * 1024 * 1024, 8);
    gbk.headers = {{"Content-Type", "text/html; charset=gbk"}};
    server.setRoute(QStringLiteral("/gbk-46m"), gbk);

    // Each fetch series has its own flag, so a failure in one leaves the goals of the other rows
    // alone.
    bool bombFails = true;
    bool largeReads = true;
    const Samples bombDelays =
        compressedFetch(server, QStringLiteral("/bomb"), kRuns, bombFails, true);
    const Samples largeDelays =
        compressedFetch(server, QStringLiteral("/gzip-60m"), kRuns, largeReads, false);
    bool gbkReads = true;
    const Samples gbkDelays =
        compressedFetch(server, QStringLiteral("/gbk-46m"), kRuns, gbkReads, false);
    std::fprintf(stderr, "    gzip bomb max delay ms:     %s\n", qPrintable(bombDelays.summary(1)));
    std::fprintf(stderr, "    46 MiB GBK max delay ms:    %s\n", qPrintable(gbkDelays.summary(1)));
    std::fprintf(stderr, "    60 MiB gzip max delay ms:   %s\n",
                 qPrintable(largeDelays.summary(1)));
    // The goal is judged by the median, with the worst run only told in the text. A median of 23
    // ms over the 10 ms interval gives a ratio of 2.3 and meets the goal, but only if the fetches
    // also ended as expected.
    const auto row = [&](const QString& figure, const Samples& delays, bool asExpected) {
        if (!asExpected)
            std::fprintf(stderr, "    warning: a fetch did not end as expected\n");
        table.add({QStringLiteral("%1, median of %2 fetches (worst %3 ms)")
                       .arg(figure)
                       .arg(kRuns)
                       .arg(delays.max(), 0, 'f', 1),
                   QStringLiteral("%1 ms").arg(delays.median(), 0, 'f', 1),
                   QStringLiteral("%1 ms (timer interval)").arg(TimerLatencyProbe::kIntervalMs),
                   QString::number(delays.median() / TimerLatencyProbe::kIntervalMs, 'f', 1),
                   QStringLiteral("< 50 ms"), delays.median() < 50 && asExpected});
    };
    // Compresses the body once more just to print its size on the wire; this runs after the probes
    // have stopped and so costs the figures nothing.
    row(QStringLiteral("6c. Longest delay of a 10 ms UI timer while a gzip bomb (%1 KiB "
                       "inflating past the 64 MiB cap) is fetched and refused")
            .arg(HttpFixture::gzip(bomb.body).size() / 1024),
        bombDelays, bombFails);
    row(QStringLiteral("6d. The same while a 60 MiB page sent gzip-compressed is fetched and "
                       "searched for the keyword"),
        largeDelays, largeReads);
    row(QStringLiteral("6k. The same while a 46 MiB GBK page is fetched and searched for its "
                       "Chinese keyword"),
        gbkDelays, gbkReads);
}

void ResponsivenessBench::run(ResultTable& table)
{
    std::fprintf(stderr, "[6] responsiveness during a pass over slow and fast sites\n");
    // Seven sites are ticked in both kinds of pass, the 10 MiB page only in the large one. Fast,
    // slow and trickled answers are mixed, and some rows also compare their page with a baseline.
    const QList<Site> sites = {
        {"/fast-16k", page(16 * 1024, 1), false, false},
        {"/fast-1m-a", page(1024 * 1024, 2), true, false},
        {"/slow-1500ms", delayed(1500), false, false},
        {"/fast-1m-b", page(1024 * 1024, 3), true, false},
        {"/trickle", trickled(4 * 1024, 8 * 1024), false, false},
        {"/fast-1m-c", page(1024 * 1024, 4), true, false},
        {"/slow-2500ms", delayed(2500), true, false},
        {"/fast-10m", page(10 * 1024 * 1024, 5), true, true},
    };
    HttpFixture server;
    QStringList values;
    for (const Site& s : sites) {
        const QString path = QString::fromLatin1(s.path);
        server.setRoute(path, s.route);
        // Three strings for each site, in this order: name, address, keyword.
        values << path.mid(1) << server.url(path) << BenchPages::keyword();
    }
    TestFolder folder;
    folder.installAlarm();
    // Must be saved before the window is made: the window is given only the folder, and its rows
    // come from there.
    SiteFile(folder.webIni()).save(values);

    MainWindow window(folder.path());
    window.show();
    // Lets the work of starting up and first showing the window settle, so it doesn't fall into
    // the first idle measurement.
    waitHandlingEvents(500);
    MonitorSession* w = window.session();
    SiteTable* rows = w->table();
    // Table rows count from 1 and the list from 0, so row 1 is sites[0].
    for (int r = 1; r <= sites.size(); ++r) {
        if (!sites[r - 1].tamper)
            continue;
        const SiteRowRef site = rows->at(r);
        rows->armTamper(site);
        // Waited for here, so that the timed part has a baseline to compare with and doesn't
        // include the fetch that makes it.
        MonitorWaits::baseline(w->tamper(), site);
    }
    const auto tick = [&](bool withLarge) {
        // tick(false) unticks just the rows marked large; tick(true) ticks every row.
        for (int r = 1; r <= sites.size(); ++r)
            rows->setChecked(r, withLarge || !sites[r - 1].large);
    };
    const auto allFine = [&] {
        for (int r = 1; r <= rows->count(); ++r) {
            const SiteRowRef site = rows->at(r);
            // Unticked rows are skipped, as their outcome doesn't come from the current pass.
            if (site->checked && site->outcome.kind != CheckOutcome::Kind::Success)
                return false;
        }
        return true;
    };

    TimerLatencyProbe probe;
    Samples idle;
    Passes small;
    Passes large;
    // Idle, small and large are measured in turn within each round, so a machine that grows busier
    // during the bench affects all three alike.
    for (int i = 0; i < kRuns; ++i) {
        probe.start();
        // The idle reference needs a running event loop, or the probe's timer could not fire at
        // all.
        QEventLoop loop;
        QTimer::singleShot(kIdleMs, &loop, &QEventLoop::quit);
        loop.exec();
        probe.stop();
        idle.add(probe.maxDelayMs());

        for (const bool withLarge : {false, true}) {
            Passes& passes = withLarge ? large : small;
            tick(withLarge);
            probe.start();
            w->cycle()->runPass();
            probe.stop();
            passes.add(probe);
            passes.allOk = passes.allOk && allFine();
        }
    }
    w->progressTimer()->stop();
    std::fprintf(stderr, "    idle max delay ms:         %s\n", qPrintable(idle.summary(1)));
    std::fprintf(stderr, "    pass max delay ms:         %s\n", qPrintable(small.delay.summary(1)));
    std::fprintf(stderr, "    pass (10 MiB) max delay ms: %s\n",
                 qPrintable(large.delay.summary(1)));

    const auto row = [&](const QString& figure, const Passes& passes) {
        // The ratio is for reading only, the goal being the fixed 50 ms. An idle median of 12 ms
        // and a pass median of 24 ms give 2.0; the lower bound of 0.001 avoids dividing by zero.
        const double ratio = passes.delay.median() / qMax(0.001, idle.median());
        if (!passes.allOk)
            std::fprintf(stderr, "    warning: a site of a pass was not checked fine\n");
        table.add({QStringLiteral("%1, median of %2 passes (worst %3 ms)")
                       .arg(figure)
                       .arg(kRuns)
                       .arg(passes.delay.max(), 0, 'f', 1),
                   QStringLiteral("%1 ms").arg(passes.delay.median(), 0, 'f', 1),
                   QStringLiteral("%1 ms (idle event loop, %2 s)")
                       .arg(idle.median(), 0, 'f', 1)
                       .arg(kIdleMs / 1000),
                   QString::number(ratio, 'f', 1), QStringLiteral("< 50 ms"),
                   passes.delay.median() < 50 && passes.allOk});
    };
    // One less than the list because a single site is marked large; marking a second one would
    // need this count changed.
    row(QStringLiteral("6a. Longest delay of a 10 ms UI timer during a pass over %1 sites "
                       "(pages of 16 KiB and 1 MiB, answers after 1.5 s and 2.5 s, a trickled "
                       "page)")
            .arg(sites.size() - 1),
        small);
    row(QStringLiteral("6b. The same with a 10 MiB page added (%1 sites)").arg(sites.size()),
        large);
    // Tells computing from waiting: a long delay with little CPU time means the UI thread was
    // blocked or not scheduled, not busy.
    table.note(QStringLiteral("6: in the worst gap the UI thread itself ran %1 ms of CPU "
                              "(pages up to 1 MiB) and %2 ms (with the 10 MiB page).")
                   .arg(small.worstGapCpuMs, 0, 'f', 1)
                   .arg(large.worstGapCpuMs, 0, 'f', 1));
}

namespace {

// The process's resident set: now, and its high-water mark since the last reset.
qint64 residentKiB(const char* field)
{
    // Gives 0 where the file can't be opened or has no such field, so callers can't tell that from
    // a real 0.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

void resetPeak()
{
    // Writing 5 sets VmHWM back to the current resident size. Without it the peak of an earlier,
    // larger case would be charged to the next one. If the file can't be opened, the old peak
    // stays.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace

void ResponsivenessBench::runChangeWindow(ResultTable& table)
{
    std::fprintf(stderr, "[6] responsiveness while the change window analyses large pages\n");
    const QByteArray contentType = BenchPages::contentType();
    // Each case is measured once, so its row shows a single value and not a median. The last one
    // stays 4 KiB below the 64 MiB that a fetched page may have.
    const struct
    {
        const char* name;
        qint64 bytes;
        bool oneLine;
    } cases[] = {
        {"6e. 1 MiB", 1024 * 1024, false},
        {"6f. 10 MiB", 10 * 1024 * 1024, false},
        {"6g. 30 MiB of one line", 30 * 1024 * 1024, true},
        {"6h. 64 MiB", 64 * 1024 * 1024 - 4096, false},
    };
    const QString address = QStringLiteral("http://www.example.com/");
    for (const auto& c : cases) {
        QByteArray before = BenchPages::make(c.bytes, 3);
        QByteArray after = BenchPages::make(c.bytes, 4);
        if (c.oneLine) {
            // A space for each line break keeps the byte count, so the case differs from the
            // others in its line structure and not in its size.
            before.replace('\n', ' ');
            after.replace('\n', ' ');
        }
        TamperEvidence evidence(Page::fromBody(before, contentType), QDateTime::currentDateTime());
        evidence.recordDifferent(Page::fromBody(after, contentType), QDateTime::currentDateTime());
        // Has to be read before the arrays are cleared. Two pages of 10 MiB give 20480 KiB.
        const qint64 pagesKiB = (before.size() + after.size()) / 1024;
        // Drops the local hold on the bodies, so that only what the evidence keeps is resident
        // when the starting figure is taken.
        before.clear();
        after.clear();

        TimerLatencyProbe probe;
        // Taken with the evidence already built: the pages themselves are part of the start, and
        // the peak shows what the analysis and the windows add.
        const qint64 startKiB = residentKiB("VmRSS:");
        resetPeak();
        probe.start();
        // The first hover: the tip is asked for while the analysis runs.
        evidence.analysisCache()->analysis(evidence, QUrl(address));
        {
            // The inner block destroys both windows before the probe stops, so closing them is
            // timed as well.
            ChangeWindow window(QStringLiteral("bench"), address, evidence);
            window.show();
            QEventLoop loop;
            QObject::connect(&window, &ChangeWindow::ready, &loop, &QEventLoop::quit);
            QTimer::singleShot(600000, &loop, &QEventLoop::quit);
            // A window may be ready by now, with its signal already sent; entering the loop then
            // would wait for the ten-minute timer.
            if (!window.isReady())
                loop.exec();
            // Opened again: the analysis kept is shown without being redone.
            ChangeWindow again(QStringLiteral("bench"), address, evidence);
            again.show();
            QObject::connect(&again, &ChangeWindow::ready, &loop, &QEventLoop::quit);
            if (!again.isReady())
                loop.exec();
        }
        probe.stop();
        const double peakMiB = double(residentKiB("VmHWM:") - startKiB) / 1024;
        // If two 10 MiB pages (20480 KiB) raise the peak by 50 MiB, the ratio is 50 × 1024 / 20480
        // = 2.5, within the limit of 4.
        const double ratio = peakMiB * 1024 / double(qMax<qint64>(1, pagesKiB));
        std::fprintf(stderr, "    %s: max delay %.1f ms, peak %.0f MiB over the pages' %lld KiB\n",
                     c.name, probe.maxDelayMs(), peakMiB, static_cast<long long>(pagesKiB));
        table.add({QStringLiteral("%1 changed page: longest delay of a 10 ms UI timer while its "
                                  "change window opens twice (peak memory %2 MiB, %3× the pages)")
                       .arg(QString::fromLatin1(c.name))
                       .arg(peakMiB, 0, 'f', 0)
                       .arg(ratio, 0, 'f', 1),
                   QStringLiteral("%1 ms").arg(probe.maxDelayMs(), 0, 'f', 1),
                   QStringLiteral("%1 ms (timer interval)").arg(TimerLatencyProbe::kIntervalMs),
                   QString::number(probe.maxDelayMs() / TimerLatencyProbe::kIntervalMs, 'f', 1),
                   QStringLiteral("< 50 ms, < 4× memory"), probe.maxDelayMs() < 50 && ratio < 4});
    }
}

void ResponsivenessBench::runAlerts(ResultTable& table)
{
    std::fprintf(stderr, "[6i] responsiveness while 50 sites go down with alerts set up\n");
    constexpr int kSites = 50;
    HttpFixture server;
    HttpRoute down;
    // All the sites share this one route, so every check in a pass meets the same error answer.
    down.status = 500;
    down.body = "down";
    server.setRoute(QStringLiteral("/down"), down);
    QStringList values;
    for (int i = 0; i < kSites; ++i)
        values << QStringLiteral("site%1").arg(i) << server.url(QStringLiteral("/down"))
               << BenchPages::keyword();

    ScriptServer silent(QStringLiteral("smtp_server.py"),
                        {QStringLiteral("silent"), ScriptServer::certificate(), ScriptServer::key(),
                         QStringLiteral("u"), QStringLiteral("p")});
    ScriptServer robots(QStringLiteral("robot_server.py"),
                        {ScriptServer::certificate(), ScriptServer::key(), QStringLiteral("s")});
    // One person's phone (a WeChat push) and a call to two numbers beside the groups.
    ScriptServer wxpusher(
        QStringLiteral("wxpusher_server.py"),
        {ScriptServer::certificate(), ScriptServer::key(), QStringLiteral("AT_b")});
    ScriptServer aliyun(QStringLiteral("aliyun_server.py"),
                        {ScriptServer::certificate(), ScriptServer::key(), QStringLiteral("LTAIb"),
                         QStringLiteral("s")});
    // If one server fails to start, the method returns without adding a row, so the table lacks 6i
    // rather than showing a figure with a channel absent.
    if (!silent.start() || !robots.start() || !wxpusher.start() || !aliyun.start()) {
        std::fprintf(stderr, "    skipped: the Python servers did not start\n");
        return;
    }

    // One run: two passes (the second fault in a row raises the alarms), the
    // second one measured.
    const auto measure = [&](bool alerts, Samples& delays, Samples& passMs) {
        // A new folder and window for each run, so neither fault counts nor settings carry over.
        // The servers are shared, and what they have received adds up over the runs.
        TestFolder folder;
        folder.installAlarm();
        SiteFile(folder.webIni()).save(values);
        if (alerts) {
            const QByteArray robotUrl = "https://127.0.0.1:" + QByteArray::number(robots.port());
            // Written before the window exists. The robots count must match the number of Robot
            // sections below.
            QFile ini(folder.path() + QStringLiteral("/duvidar.ini"));
            if (!ini.open(QIODevice::WriteOnly))
                return;
            ini.write(
                "[Email]\nenabled=true\nhost=127.0.0.1\nport=" + QByteArray::number(silent.port()) +
                "\nsecurity=tls\nfrom=a@example.test\nto=b@example.test\ncaFile=" +
                ScriptServer::certificate().toUtf8() +
                "\n[Push]\nrobots=6\ncaFile=" + ScriptServer::certificate().toUtf8() +
                "\n[Robot1]\nplatform=dingtalk\nurl=" + robotUrl +
                "/dingtalk\n[Robot2]\nplatform=wecom\nurl=" + robotUrl +
                "/wecom\n[Robot3]\nplatform=feishu\nurl=" + robotUrl +
                "/feishu\n[Robot4]\nplatform=webhook\nurl=" + robotUrl +
                "/webhook\n[Robot5]\nplatform=wxpusher\nuids=UID_b\nurl=https://127.0.0.1:" +
                QByteArray::number(wxpusher.port()) +
                "/api/send/message\n[Robot6]\nplatform=aliyunvoice\nttsCode=TTS_1000\n"
                "calledNumbers=13800000000,13800000001\nurl=https://127.0.0.1:" +
                QByteArray::number(aliyun.port()) + "/\n");
            // Closing flushes the text to disk. QSettings reads the file next and rewrites it when
            // the temporary is destroyed, so anything still buffered would be missing from what it
            // keeps.
            ini.close();
            // A JSON value, quoted as QSettings quotes it.
            QSettings(folder.path() + QStringLiteral("/duvidar.ini"), QSettings::IniFormat)
                .setValue(QStringLiteral("Robot6/ttsParam"),
                          QStringLiteral("{\"site\":\"{{site}}\"}"));
            // These keys count robots from 0 while the sections count from 1: key 4 belongs to
            // Robot5 and key 5 to Robot6. The values are the ones that the two servers were
            // started with.
            FileSecretStore(folder.path() + QStringLiteral("/secrets.ini"))
                .writeNow({{AlertSettings::robotSecretKey(4), QStringLiteral("AT_b")},
                           {AlertSettings::robotSecretKey(5), QStringLiteral("s")},
                           {AlertSettings::robotFieldKey(5, QStringLiteral("accessKeyId")),
                            QStringLiteral("LTAIb")}});
        }
        MainWindow window(folder.path());
        window.show();
        MonitorSession* w = window.session();
        SiteTable* rows = w->table();
        window.alerts()->center()->setCoalesceMs(20);
        // Comes before reload(), so that the settings are read again with the secrets taken from
        // the file written above.
        window.alerts()->secrets()->forceFile();
        window.alerts()->reload();
        waitHandlingEvents(300);
        for (int r = 1; r <= rows->count(); ++r) {
            rows->setId(rows->at(r), r);
            rows->setChecked(r, true);
        }
        w->cycle()->setPacingMs(10);
        // A pass goes on from each check's end: it is waited for, not run within the call.
        w->cycle()->runPass();
        // The first pass must be over before the probe starts, or its tail would be measured with
        // the second.
        MonitorWaits::passEnded(w->cycle());
        TimerLatencyProbe probe;
        QElapsedTimer clock;
        probe.start();
        clock.start();
        w->cycle()->runPass();
        MonitorWaits::passEnded(w->cycle());
        // Read before the wait below, so the pass time leaves out those 1.5 s while the probe
        // still covers them.
        passMs.add(double(clock.nsecsElapsed()) / 1e6);
        // The sends that the pass started go on for a while after it.
        waitHandlingEvents(1500);
        probe.stop();
        delays.add(probe.maxDelayMs());
        w->progressTimer()->stop();
    };
    Samples plainDelay, plainPass, alertDelay, alertPass;
    // Runs without and with alerts take turns, so a slow spell of the machine doesn't fall on one
    // side only.
    for (int i = 0; i < kRuns; ++i) {
        measure(false, plainDelay, plainPass);
        measure(true, alertDelay, alertPass);
    }
    std::fprintf(stderr, "    without alerts: delay %s, pass ms %s\n",
                 qPrintable(plainDelay.summary(1)), qPrintable(plainPass.summary(1)));
    std::fprintf(stderr, "    with alerts:    delay %s, pass ms %s\n",
                 qPrintable(alertDelay.summary(1)), qPrintable(alertPass.summary(1)));
    // The burst is one combined message a channel: one call a number a run.
    std::fprintf(stderr, "    calls made: %d in %d runs to 2 numbers; pushes: %d\n",
                 int(aliyun.received().size()), kRuns, int(wxpusher.received().size()));
    // Compares the length of the passes, not the delays shown in the other columns: 620 ms against
    // 600 ms gives 1.03 and passes, 690 ms gives 1.15 and misses the 1.1 limit.
    const double ratio = alertPass.median() / qMax(0.001, plainPass.median());
    table.add(
        {QStringLiteral("6i. Longest delay of a 10 ms UI timer while %1 sites go down in one "
                        "pass, mail to a silent server, four robots, a WeChat push and a call "
                        "to two numbers set up, median of %2 "
                        "(worst %3 ms); the pass took %4 ms against %5 ms without alerts")
             .arg(kSites)
             .arg(kRuns)
             .arg(alertDelay.max(), 0, 'f', 1)
             .arg(alertPass.median(), 0, 'f', 0)
             .arg(plainPass.median(), 0, 'f', 0),
         QStringLiteral("%1 ms").arg(alertDelay.median(), 0, 'f', 1),
         QStringLiteral("%1 ms (the same pass without alerts)").arg(plainDelay.median(), 0, 'f', 1),
         QString::number(ratio, 'f', 2), QStringLiteral("< 50 ms; pass ≤ 1.1 × without"),
         alertDelay.median() < 50 && ratio <= 1.1});
}

void ResponsivenessBench::runTamperRules(ResultTable& table)
{
    std::fprintf(stderr, "[6j] responsiveness while a check reads a changed 10 MiB page\n");
    HttpFixture server;
    server.setRoute(QStringLiteral("/page"), page(10 * 1024 * 1024, 3));
    TestFolder folder;
    MonitorSession session(folder.path());
    session.fetcher()->setRequestTimeoutMs(120000);
    // Without the site there is nothing to check, so the method returns and the table gets no 6j
    // row.
    if (!session.sites()
             ->addSite(QStringLiteral("新闻中心"), server.url(QStringLiteral("/page")),
                       BenchPages::keyword())
             .ok()) {
        std::fprintf(stderr, "    warning: the site could not be added\n");
        return;
    }
    // Rows count from 1 and the new site is the last one, so the count is also its index.
    const SiteRowRef row = session.table()->at(session.table()->count());
    // "仅可疑变化" and an ignored part: the check reads both pages as HTML.
    SiteSettings settings;
    settings.tamper.sensitivity = TamperSettings::Sensitivity::SuspiciousOnly;
    settings.tamper.ignoreRules = {IgnoreRule::part(QStringLiteral("span.date"))};
    (void)session.sites()->settings()->setSettings(row->id, settings);
    // Must finish before the route changes below: the page of seed 3 becomes the baseline, and
    // every timed check then gets the page of seed 4.
    MonitorWaits::snapshot(session.check(), row);
    session.table()->armTamper(row);
    server.setRoute(QStringLiteral("/page"), page(10 * 1024 * 1024, 4));

    TimerLatencyProbe probe;
    Passes checks;
    Samples whole;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        probe.start();
        MonitorWaits::check(session.check(), row);
        probe.stop();
        // The whole check in ms, from just before the probe starts until it has stopped; only told
        // in the figure's text.
        whole.add(timer.nsecsElapsed() / 1e6);
        checks.add(probe);
        // Clean alone could mean that no difference was seen. Asking for recorded evidence as well
        // proves that the change was found and then judged harmless, which is the costly path
        // meant here.
        checks.allOk = checks.allOk && row->outcome.kind == CheckOutcome::Kind::Success &&
                       row->tamper == TamperState::Clean && row->evidence.hasChange();
    }
    if (!checks.allOk)
        std::fprintf(stderr, "    warning: a check did not judge the page a harmless change\n");
    std::fprintf(stderr, "    check max delay ms: %s; whole check ms: %s\n",
                 qPrintable(checks.delay.summary(1)), qPrintable(whole.summary(1)));
    table.add({QStringLiteral("6j. Longest delay of a 10 ms UI timer during a check of a site "
                              "with its own tamper rules (\"仅可疑变化\", an ignored part) "
                              "whose 10 MiB page differs from its baseline throughout, median "
                              "of %1 checks (worst %2 ms; the whole check %3 ms)")
                   .arg(kRuns)
                   .arg(checks.delay.max(), 0, 'f', 1)
                   .arg(whole.median(), 0, 'f', 0),
               QStringLiteral("%1 ms").arg(checks.delay.median(), 0, 'f', 1),
               QStringLiteral("%1 ms (timer interval)").arg(TimerLatencyProbe::kIntervalMs),
               QString::number(checks.delay.median() / TimerLatencyProbe::kIntervalMs, 'f', 1),
               QStringLiteral("< 50 ms"), checks.delay.median() < 50 && checks.allOk});
}
