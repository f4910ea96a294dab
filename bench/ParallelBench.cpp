#include "ParallelBench.h"

#include "ResultTable.h"
#include "Samples.h"
#include "ScaleTarget.h"
#include "TimerLatencyProbe.h"

#include "events/SiteEvents.h"
#include "monitor/CheckMode.h"
#include "monitor/MonitorCycle.h"
#include "monitor/MonitorSession.h"
#include "sites/SiteList.h"
#include "sites/SiteSettingsStore.h"
#include "sites/SiteTable.h"
#include "support/HttpFixture.h"
#include "support/TestFolder.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int kSites = 1000;
constexpr int kAnswerMs = 200;
// The site whose server stops answering right after its first check.
constexpr int kDownSite = 500;
constexpr double kRoundGoal = 1.5;
constexpr double kGapGoalMs = 2000;
constexpr double kPaceMs = MonitorCycle::kPacingMs;
constexpr double kDelayGoalMs = 50;
constexpr double kMemoryGoalMiB = 60;

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

// Runs the event loop until `done` holds or `limitMs` is over, calling
// `each` every 100 ms; false when the time ran out.
bool waitFor(const std::function<bool()>& done, int limitMs, const std::function<void()>& each)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        each();
        if (done() || clock.elapsed() > limitMs)
            loop.quit();
    });
    poll.start(100);
    loop.exec();
    return done();
}

} // namespace

void ParallelBench::run(ResultTable& table)
{
    std::fprintf(stderr, "[16] \"同时检查\": %d sites, each its own server, answers after %d ms\n",
                 kSites, kAnswerMs);
    HttpFixture server;
    HttpRoute route;
    route.body = "<html><body><p>ok</p></body></html>";
    route.delayMs = kAnswerMs;
    server.setRoute(QStringLiteral("/p"), route);
    server.setRoute(QStringLiteral("/down"), route);

    TestFolder folder;
    folder.installAlarm();
    QStringList values;
    for (int i = 1; i <= kSites; ++i)
        values << QStringLiteral("网站%1").arg(i)
               << QStringLiteral("http://s%1.localhost:%2/%3")
                      .arg(i)
                      .arg(server.port())
                      .arg(i == kDownSite ? QStringLiteral("down") : QStringLiteral("p"))
               << QStringLiteral("ok");
    ScaleTarget::writeSiteFile(folder.webIni(), values);

    MonitorSession session(folder.path());
    if (!session.sites()->load().ok())
        std::fprintf(stderr, "    warning: the site list did not load\n");
    CheckModeSettings mode;
    mode.mode = CheckMode::Parallel;
    session.setCheckMode(mode);
    SiteTable* sites = session.table();
    for (int n = 1; n <= sites->count(); ++n)
        sites->setChecked(n, true);
    const int listed = sites->count();

    // One failure rings for the site that goes down; it goes down just after
    // its first check, the longest it can wait for its next one.
    const SiteRowRef down = sites->at(kDownSite);
    if (down) {
        SiteSettings own = session.siteSettings()->settings(down->id);
        own.timing.failuresToAlarm = 1;
        if (!session.siteSettings()->setSettings(down->id, own).ok())
            std::fprintf(stderr, "    warning: the down site's settings were not kept\n");
    }
    QElapsedTimer downClock;
    double ringMs = -1;
    QObject::connect(session.events(), &SiteEvents::checkFinished, &session,
                     [&](const CheckFinished& finished) {
                         if (!down || finished.site != down->id || downClock.isValid())
                             return;
                         HttpRoute gone = route;
                         gone.status = 503;
                         server.setRoute(QStringLiteral("/down"), gone);
                         downClock.start();
                     });
    QObject::connect(session.events(), &SiteEvents::alarmRaised, &session,
                     [&](const AlarmRaised& alarm) {
                         if (down && alarm.site == down->id && ringMs < 0 && downClock.isValid())
                             ringMs = double(downClock.elapsed());
                     });

    const auto checkedAtLeast = [&](int times) {
        if (sites->count() != kSites)
            return false;
        for (int n = 1; n <= sites->count(); ++n) {
            const SiteRowRef row = sites->at(n);
            if (row->counters.normal + row->counters.failed < times)
                return false;
        }
        return true;
    };

    TimerLatencyProbe probe;
    double peakMiB = residentMiB();
    const auto sample = [&] { peakMiB = std::max(peakMiB, residentMiB()); };
    QElapsedTimer clock;
    probe.start();
    clock.start();
    session.cycle()->startStopCommand();
    const bool roundOk = waitFor([&] { return checkedAtLeast(1); }, 60000, sample);
    const double roundMs = double(clock.elapsed());
    probe.stop();
    const double delayMs = probe.maxDelayMs();
    std::fprintf(stderr,
                 "    round: %.0f ms (%s), UI timer worst delay %.1f ms, peak RSS %.1f MiB\n",
                 roundMs, roundOk ? "all checked" : "not all checked", delayMs, peakMiB);

    // The second round falls due one interval after each site's first check.
    const bool secondOk = waitFor([&] { return checkedAtLeast(2) && ringMs >= 0; },
                                  MonitorCycle::kPassIntervalMs + 60000, [] {});
    session.cycle()->startStopCommand();

    // Each server's own log: its requests one at a time, the pacing pause
    // apart; the gap between a site's first two requests is its recheck gap.
    QHash<QByteArray, QList<ServedRequest>> byHost;
    for (const ServedRequest& r : server.served())
        byHost[r.host].append(r);
    int overlaps = 0;
    double closestMs = 1e12;
    Samples gaps;
    for (auto it = byHost.cbegin(); it != byHost.cend(); ++it) {
        const QList<ServedRequest>& list = it.value();
        for (qsizetype i = 1; i < list.size(); ++i) {
            const ServedRequest& before = list.at(i - 1);
            const ServedRequest& after = list.at(i);
            if (before.endedMs < 0 || after.arrivedMs < before.endedMs)
                ++overlaps;
            closestMs = std::min(closestMs, double(after.arrivedMs - before.arrivedMs));
            if (i == 1)
                gaps.add(double(after.arrivedMs - before.arrivedMs));
        }
    }
    const double gapMs = gaps.count() ? gaps.median() : 0;
    std::fprintf(stderr, "    the down site rang %.1f s after its server stopped\n", ringMs / 1000);
    std::fprintf(stderr,
                 "    servers %lld, recheck gaps ms: %s, closest two requests %.0f ms, "
                 "overlaps %d\n",
                 static_cast<long long>(byHost.size()), qPrintable(gaps.summary(0)), closestMs,
                 overlaps);

    const int n = CheckModeSettings::kDefaultParallelChecks;
    const double idealMs = double(kSites) * kAnswerMs / n;
    const bool allThere = listed == kSites && roundOk;
    table.add({QStringLiteral("16a. \"同时检查\", %1 at once: one round of %2 sites, each its own "
                              "server answering after %3 ms")
                   .arg(n)
                   .arg(kSites)
                   .arg(kAnswerMs),
               QStringLiteral("%1 s").arg(roundMs / 1000, 0, 'f', 2),
               QStringLiteral("%1 s (%2 × %3 s / %4)")
                   .arg(idealMs / 1000, 0, 'f', 1)
                   .arg(kSites)
                   .arg(kAnswerMs / 1000.0, 0, 'f', 1)
                   .arg(n),
               QString::number(roundMs / idealMs, 'f', 2), QStringLiteral("≤ 1.5"),
               allThere && roundMs <= kRoundGoal * idealMs});
    table.add({QStringLiteral("16b. The same: median recheck gap of the %1 sites (first to second "
                              "request, from the server's log)")
                   .arg(gaps.count()),
               QStringLiteral("%1 s").arg(gapMs / 1000, 0, 'f', 2),
               QStringLiteral("%1 s (the interval)")
                   .arg(MonitorCycle::kPassIntervalMs / 1000.0, 0, 'f', 1),
               QString::number(gapMs / MonitorCycle::kPassIntervalMs, 'f', 3),
               QStringLiteral("within 2 s"),
               secondOk && gaps.count() == kSites &&
                   std::abs(gapMs - MonitorCycle::kPassIntervalMs) <= kGapGoalMs});
    table.add({QStringLiteral("16c. The same: per server, requests at once and the closest two "
                              "starts (%1 servers, both rounds)")
                   .arg(byHost.size()),
               QStringLiteral("%1 overlaps; %2 ms").arg(overlaps).arg(closestMs, 0, 'f', 0),
               QStringLiteral("%1 ms (pacing pause)").arg(kPaceMs, 0, 'f', 0),
               QString::number(closestMs / kPaceMs, 'f', 2), QStringLiteral("0; ≥ 888 ms"),
               byHost.size() == kSites && overlaps == 0 && closestMs >= kPaceMs});
    table.add({QStringLiteral("16d. The same: longest delay of a 10 ms UI timer during the round"),
               QStringLiteral("%1 ms").arg(delayMs, 0, 'f', 1),
               QStringLiteral("10 ms (timer interval)"),
               QString::number(delayMs / TimerLatencyProbe::kIntervalMs, 'f', 1),
               QStringLiteral("< 50 ms"), allThere && delayMs < kDelayGoalMs});
    table.add({QStringLiteral("16e. The same: peak resident memory during the round (the bench's "
                              "process, its loopback server included)"),
               QStringLiteral("%1 MiB").arg(peakMiB, 0, 'f', 1), QString(), QString(),
               QStringLiteral("≤ 60 MiB"), allThere && peakMiB <= kMemoryGoalMiB});
    const double ringGoalMs = MonitorCycle::kPassIntervalMs + 5000.0;
    table.add(
        {QStringLiteral("16f. The same: a site among them whose server answers 503 from just "
                        "after its first check, \"1 failure\" to ring: from then to its alarm"),
         ringMs < 0 ? QStringLiteral("never")
                    : QStringLiteral("%1 s").arg(ringMs / 1000, 0, 'f', 1),
         QStringLiteral("%1 s (the interval + 5 s)").arg(ringGoalMs / 1000, 0, 'f', 1),
         ringMs < 0 ? QString() : QString::number(ringMs / ringGoalMs, 'f', 2),
         QStringLiteral("≤ 70.5 s"), allThere && ringMs >= 0 && ringMs <= ringGoalMs});
}
