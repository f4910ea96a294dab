/*
 * Runs the parallel check mode against loopback servers and judges it by the servers' logs as well
 * as by the program's own events. measure() writes a site list, starts a session on it, waits for
 * two rounds and returns the figures; run() calls it for 1,000 sites and again for 10,000, and
 * turns the figures into table rows. Session, timer probe and waiting share one thread's event
 * loop, so a delay of the probe's timer shows what the checks cost the UI. In the first
 * measurement two sites start to fail, to time their alarms.
 */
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
#include <memory>
#include <vector>

namespace {

constexpr int kSites = 1000;
constexpr int kManySites = 10000;
constexpr int kAnswerMs = 200;
// The sites whose servers stop answering right after their first check: the
// first rings at its first failure, the second with the default settings.
constexpr int kDownSite = 500;
constexpr int kDefaultDownSite = 250;
// A factor on the ideal round time, not a time itself.
constexpr double kRoundGoal = 1.5;
// How far the median recheck gap may lie from the interval, in either direction.
constexpr double kGapGoalMs = 2000;
constexpr double kPaceMs = MonitorCycle::kPacingMs;
constexpr double kDelayGoalMs = 50;
constexpr double kMemoryGoalMiB = 60;

// Reads the Linux status file, where the value is given in kB: a line "VmRSS: 61440 kB" loses its
// six-character label, is cut at the space and gives 61440 / 1024 = 60. The result is 0 when the
// file can't be opened or has no such line.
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
    // `each` runs before the test, so the last tick is sampled too. The condition is looked at
    // only on ticks: even one that holds from the start costs about 100 ms, and measured times are
    // coarse by as much.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        each();
        if (done() || clock.elapsed() > limitMs)
            loop.quit();
    });
    poll.start(100);
    loop.exec();
    // Asked once more instead of remembering why the loop ended, so a condition met on the very
    // last tick counts as success.
    return done();
}

// The start values matter to the readers: a ring time below 0 means that the alarm never came, and
// closestMs starts far above a real gap so that std::min() can lower it. It keeps that value when
// no host got two requests.
struct RoundFigures
{
    int listed = 0;
    bool roundOk = false;
    double roundMs = 0;
    // Covers the first round only, as peakMiB does; the probe is stopped before the wait for the
    // second.
    double delayMs = 0;
    double peakMiB = 0;
    bool secondOk = false;
    Samples gaps;
    // Host names found in the logs, not HttpFixture objects: one fixture answers for many names.
    qint64 servers = 0;
    int overlaps = 0;
    double closestMs = 1e12;
    double ringMs = -1;        // the down site with "1 failure"
    double defaultRingMs = -1; // the down site with the default settings
};

// Runs "同时检查" over `count` sites, `perHost` of them on each *.localhost
// name, the names spread over `threads` loopback servers (each on a thread
// of its own, so that the log's times are when a request came, not when a
// busy server thread got to it), until every site was checked twice (and
// the down sites rang, when there are any), and reads the servers' logs.
RoundFigures measure(int count, int perHost, int atOnce, bool withDown, int threads = 1)
{
    RoundFigures f;
    std::vector<std::unique_ptr<HttpFixture>> servers;
    HttpRoute route;
    route.body = "<html><body><p>ok</p></body></html>";
    route.delayMs = kAnswerMs;
    // Each fixture gets the same paths, /p0 up to perHost - 1 and the two down paths, so a host
    // name can be put on whichever fixture the site loop picks.
    for (int t = 0; t < threads; ++t) {
        auto fixture = std::make_unique<HttpFixture>();
        for (int k = 0; k < perHost; ++k)
            fixture->setRoute(QStringLiteral("/p%1").arg(k), route);
        fixture->setRoute(QStringLiteral("/down1"), route);
        fixture->setRoute(QStringLiteral("/down2"), route);
        servers.push_back(std::move(fixture));
    }
    // The down sites' host names are on the first server.
    HttpFixture& server = *servers.front();

    TestFolder folder;
    folder.installAlarm();
    QStringList values;
    for (int i = 1; i <= count; ++i) {
        // 1 for site 500, 2 for site 250 and 0 for the others; the number also selects the path,
        // /down1 or /down2.
        const int down = !withDown ? 0 : i == kDownSite ? 1 : i == kDefaultDownSite ? 2 : 0;
        // Neighbouring sites share a host. With two per host, sites 1 and 2 are /p0 and /p1 on s1,
        // sites 3 and 4 the same on s2, and site 10,000 is /p1 on s5000.
        const int host = (i - 1) / perHost + 1;
        // Down sites stay on fixture 0, because the handler that makes them fail changes the
        // routes of that one only.
        const int thread = down ? 0 : host % threads;
        // Three values for each site. The last, "ok", is text that the body of the route above
        // contains.
        values << QStringLiteral("网站%1").arg(i)
               << QStringLiteral("http://s%1.localhost:%2/%3")
                      .arg(host)
                      .arg(servers[size_t(thread)]->port())
                      .arg(down ? QStringLiteral("down%1").arg(down)
                                : QStringLiteral("p%1").arg((i - 1) % perHost))
               << QStringLiteral("ok");
    }
    ScaleTarget::writeSiteFile(folder.webIni(), values);

    MonitorSession session(folder.path());
    if (!session.sites()->load().ok())
        std::fprintf(stderr, "    warning: the site list did not load\n");
    CheckModeSettings mode;
    mode.mode = CheckMode::Parallel;
    mode.parallelChecks = atOnce;
    session.setCheckMode(mode);
    SiteTable* sites = session.table();
    // Row numbers start at 1. The rows are ticked before the cycle is started, so the first round
    // has the full list.
    for (int n = 1; n <= sites->count(); ++n)
        sites->setChecked(n, true);
    f.listed = sites->count();

    // One failure rings for the first site that goes down, the default two
    // for the other; each goes down just after its first check, the longest
    // it can wait for its next one. Each has a server of its own.
    const SiteRowRef down = withDown ? sites->at(kDownSite) : SiteRowRef();
    const SiteRowRef defaultDown = withDown ? sites->at(kDefaultDownSite) : SiteRowRef();
    // The current settings are read, changed in one field and stored again, which leaves the rest
    // as it was. The other down site isn't touched and so shows the default behaviour.
    if (down) {
        SiteSettings own = session.siteSettings()->settings(down->id);
        own.timing.failuresToAlarm = 1;
        if (!session.siteSettings()->setSettings(down->id, own).ok())
            std::fprintf(stderr, "    warning: the down site's settings were not kept\n");
    }
    QElapsedTimer downClock;
    QElapsedTimer defaultDownClock;
    // Connected before the cycle starts, since the first check of a down site must not be missed:
    // its end is the moment from which the alarm is timed.
    QObject::connect(session.events(), &SiteEvents::checkFinished, &session,
                     [&](const CheckFinished& finished) {
                         QElapsedTimer* clock = nullptr;
                         QString path;
                         if (down && finished.site == down->id) {
                             clock = &downClock;
                             path = QStringLiteral("/down1");
                         } else if (defaultDown && finished.site == defaultDown->id) {
                             clock = &defaultDownClock;
                             path = QStringLiteral("/down2");
                         }
                         // No clock means an ordinary site; a running clock means that this site
                         // has already been switched to failing. Without the second test each
                         // later check would restart the clock and shorten the measured time.
                         if (!clock || clock->isValid())
                             return;
                         // A copy of the normal route with only the status changed, so failing
                         // answers take the same 200 ms as good ones.
                         HttpRoute gone = route;
                         gone.status = 503;
                         server.setRoute(path, gone);
                         clock->start();
                     });
    QObject::connect(session.events(), &SiteEvents::alarmRaised, &session,
                     [&](const AlarmRaised& alarm) {
                         // Keeps the first alarm only, and only one raised after the site went
                         // down; later alarms would overwrite the time otherwise.
                         if (down && alarm.site == down->id && f.ringMs < 0 && downClock.isValid())
                             f.ringMs = double(downClock.elapsed());
                         if (defaultDown && alarm.site == defaultDown->id && f.defaultRingMs < 0 &&
                             defaultDownClock.isValid())
                             f.defaultRingMs = double(defaultDownClock.elapsed());
                     });

    // Good and failed checks both count, so the down sites can't hold up a round. A table with
    // another number of rows than asked for never counts as done, which turns a list that didn't
    // load into a timeout instead of an instant success.
    const auto checkedAtLeast = [&](int times) {
        if (sites->count() != count)
            return false;
        for (int n = 1; n <= sites->count(); ++n) {
            const SiteRowRef row = sites->at(n);
            if (row->counters.normal + row->counters.failed < times)
                return false;
        }
        return true;
    };

    TimerLatencyProbe probe;
    // A first value from before the start; then one sample at each poll, so a peak shorter than
    // 100 ms can go unseen.
    f.peakMiB = residentMiB();
    const auto sample = [&] { f.peakMiB = std::max(f.peakMiB, residentMiB()); };
    QElapsedTimer clock;
    // The probe starts ahead of the command, so that the delay caused by starting the first checks
    // is caught as well.
    probe.start();
    clock.start();
    session.cycle()->startStopCommand();
    // Gives up after two minutes. The figures are still filled in then, but roundOk is false and
    // the rows that depend on it fail.
    f.roundOk = waitFor([&] { return checkedAtLeast(1); }, 120000, sample);
    f.roundMs = double(clock.elapsed());
    probe.stop();
    f.delayMs = probe.maxDelayMs();
    std::fprintf(stderr,
                 "    round: %.0f ms (%s), UI timer worst delay %.1f ms, peak RSS %.1f MiB\n",
                 f.roundMs, f.roundOk ? "all checked" : "not all checked", f.delayMs, f.peakMiB);

    // The second round falls due one interval after each site's first check;
    // the site with the default settings rings at its second failure, two
    // intervals after it went down.
    const auto rang = [&] { return !withDown || (f.ringMs >= 0 && f.defaultRingMs >= 0); };
    // With an interval of 65.5 s the limit is 191 s when alarms are awaited, as the default one
    // needs two intervals, and 125.5 s when not. Nothing is sampled here, so the memory figure
    // remains that of the first round.
    f.secondOk = waitFor([&] { return checkedAtLeast(2) && rang(); },
                         (withDown ? 2 : 1) * MonitorCycle::kPassIntervalMs + 60000, [] {});
    // The command that started the cycle is given again to end it, before the logs are read.
    session.cycle()->startStopCommand();

    // Each server's own log: its requests one at a time, the pacing pause
    // apart; the gap between a site's first two requests is its recheck gap.
    QHash<QByteArray, QList<ServedRequest>> byHost;
    // Keyed by host and path together, because sites that share a host differ only in their path.
    QHash<QByteArray, QList<qint64>> bySite;
    for (const auto& fixture : servers) {
        for (const ServedRequest& r : fixture->served()) {
            // A host name is served by a single fixture, so its list comes from one log and times
            // of different servers are never set against each other.
            byHost[r.host].append(r);
            bySite[r.host + r.path.toUtf8()].append(r.arrivedMs);
        }
    }
    f.servers = byHost.size();
    for (auto it = byHost.cbegin(); it != byHost.cend(); ++it) {
        const QList<ServedRequest>& list = it.value();
        for (qsizetype i = 1; i < list.size(); ++i) {
            const ServedRequest& before = list.at(i - 1);
            const ServedRequest& after = list.at(i);
            // A negative end time, an answer without a recorded end, counts as an overlap as soon
            // as another request follows. Otherwise the next request has to arrive at or after the
            // end: after one from 0 to 200 ms, an arrival at 150 is an overlap and one at 888 is
            // not.
            if (before.endedMs < 0 || after.arrivedMs < before.endedMs)
                ++f.overlaps;
            // Measured from arrival to arrival, so the time the answer takes is part of the
            // distance.
            f.closestMs = std::min(f.closestMs, double(after.arrivedMs - before.arrivedMs));
        }
    }
    for (auto it = bySite.cbegin(); it != bySite.cend(); ++it) {
        // Only the first two requests are used. A site that was asked once adds nothing, so the
        // number of gaps tells how many sites were rechecked, and run() compares it with the
        // number of sites.
        if (it.value().size() >= 2)
            f.gaps.add(double(it.value().at(1) - it.value().at(0)));
    }
    if (withDown)
        std::fprintf(stderr,
                     "    the down sites rang %.1f s (1 failure) and %.1f s (default) after their "
                     "servers stopped\n",
                     f.ringMs / 1000, f.defaultRingMs / 1000);
    std::fprintf(stderr,
                 "    servers %lld, recheck gaps ms: %s, closest two requests %.0f ms, "
                 "overlaps %d\n",
                 static_cast<long long>(f.servers), qPrintable(f.gaps.summary(0)), f.closestMs,
                 f.overlaps);
    return f;
}

} // namespace

void ParallelBench::run(ResultTable& table)
{
    const int n = CheckModeSettings::kDefaultParallelChecks;
    std::fprintf(stderr, "[16] \"同时检查\": %d sites, each its own server, answers after %d ms\n",
                 kSites, kAnswerMs);
    const RoundFigures f = measure(kSites, 1, n, true);
    // Zero stands in when there are no gaps, so no median of an empty set is asked for.
    const double gapMs = f.gaps.count() ? f.gaps.median() : 0;
    // The answers' waiting time shared out over the parallel checks: 1,000 × 200 ms / 16 = 12.5 s,
    // which makes the goal of 1.5 times that 18.75 s.
    const double idealMs = double(kSites) * kAnswerMs / n;
    // Required by the rows on time, delay, memory and alarms, because a round that left sites out
    // would look fast and light.
    const bool allThere = f.listed == kSites && f.roundOk;
    table.add({QStringLiteral("16a. \"同时检查\", %1 at once: one round of %2 sites, each its own "
                              "server answering after %3 ms")
                   .arg(n)
                   .arg(kSites)
                   .arg(kAnswerMs),
               QStringLiteral("%1 s").arg(f.roundMs / 1000, 0, 'f', 2),
               QStringLiteral("%1 s (%2 × %3 s / %4)")
                   .arg(idealMs / 1000, 0, 'f', 1)
                   .arg(kSites)
                   .arg(kAnswerMs / 1000.0, 0, 'f', 1)
                   .arg(n),
               QString::number(f.roundMs / idealMs, 'f', 2), QStringLiteral("≤ 1.5"),
               allThere && f.roundMs <= kRoundGoal * idealMs});
    // A good median isn't enough: the row also needs the second round to be complete and a gap
    // from each of the sites, or a few well-timed ones could hide the rest.
    table.add({QStringLiteral("16b. The same: median recheck gap of the %1 sites (first to second "
                              "request, from the server's log)")
                   .arg(f.gaps.count()),
               QStringLiteral("%1 s").arg(gapMs / 1000, 0, 'f', 2),
               QStringLiteral("%1 s (the interval)")
                   .arg(MonitorCycle::kPassIntervalMs / 1000.0, 0, 'f', 1),
               QString::number(gapMs / MonitorCycle::kPassIntervalMs, 'f', 3),
               QStringLiteral("within 2 s"),
               f.secondOk && f.gaps.count() == kSites &&
                   std::abs(gapMs - MonitorCycle::kPassIntervalMs) <= kGapGoalMs});
    // With one site per host the number of hosts must equal the number of sites. A pair of
    // requests can be free of overlap and still too close, hence the separate test against the
    // pacing pause.
    table.add({QStringLiteral("16c. The same: per server, requests at once and the closest two "
                              "starts (%1 servers, all rounds)")
                   .arg(f.servers),
               QStringLiteral("%1 overlaps; %2 ms").arg(f.overlaps).arg(f.closestMs, 0, 'f', 0),
               QStringLiteral("%1 ms (pacing pause)").arg(kPaceMs, 0, 'f', 0),
               QString::number(f.closestMs / kPaceMs, 'f', 2), QStringLiteral("0; ≥ 888 ms"),
               f.servers == kSites && f.overlaps == 0 && f.closestMs >= kPaceMs});
    table.add({QStringLiteral("16d. The same: longest delay of a 10 ms UI timer during the round"),
               QStringLiteral("%1 ms").arg(f.delayMs, 0, 'f', 1),
               QStringLiteral("10 ms (timer interval)"),
               QString::number(f.delayMs / TimerLatencyProbe::kIntervalMs, 'f', 1),
               QStringLiteral("< 50 ms"), allThere && f.delayMs < kDelayGoalMs});
    table.add({QStringLiteral("16e. The same: peak resident memory during the round (the bench's "
                              "process, its loopback server included)"),
               QStringLiteral("%1 MiB").arg(f.peakMiB, 0, 'f', 1), QString(), QString(),
               QStringLiteral("≤ 60 MiB"), allThere && f.peakMiB <= kMemoryGoalMiB});
    // One interval until the next check, which is the first to fail, plus 5 s for the check itself
    // and for waiting its turn: 65.5 + 5 = 70.5 s.
    const double ringGoalMs = MonitorCycle::kPassIntervalMs + 5000.0;
    // A ring time still at -1 shows as "never" with an empty ratio, and the row fails.
    table.add(
        {QStringLiteral("16f. The same: a site among them whose server answers 503 from just "
                        "after its first check, \"1 failure\" to ring: from then to its alarm"),
         f.ringMs < 0 ? QStringLiteral("never")
                      : QStringLiteral("%1 s").arg(f.ringMs / 1000, 0, 'f', 1),
         QStringLiteral("%1 s (the interval + 5 s)").arg(ringGoalMs / 1000, 0, 'f', 1),
         f.ringMs < 0 ? QString() : QString::number(f.ringMs / ringGoalMs, 'f', 2),
         QStringLiteral("≤ 70.5 s"), allThere && f.ringMs >= 0 && f.ringMs <= ringGoalMs});
    // The first failure comes one interval after the site went down and the second, which rings,
    // one interval later: 2 × 65.5 + 5 = 136 s.
    const double defaultRingGoalMs = 2 * MonitorCycle::kPassIntervalMs + 5000.0;
    table.add(
        {QStringLiteral("16g. The same: another such site with the default settings (the "
                        "second failure in a row rings): from then to its alarm"),
         f.defaultRingMs < 0 ? QStringLiteral("never")
                             : QStringLiteral("%1 s").arg(f.defaultRingMs / 1000, 0, 'f', 1),
         QStringLiteral("%1 s (2 × the interval + 5 s)").arg(defaultRingGoalMs / 1000, 0, 'f', 1),
         f.defaultRingMs < 0 ? QString()
                             : QString::number(f.defaultRingMs / defaultRingGoalMs, 'f', 2),
         QStringLiteral("≤ 136 s"),
         allThere && f.defaultRingMs >= 0 && f.defaultRingMs <= defaultRingGoalMs});

    // 10,000 sites: at 16 at once a round would take 125 s of answers alone,
    // longer than the interval, so the figure is taken at the most at once.
    const int many = CheckModeSettings::kMaxParallelChecks;
    // Two sites on a host make 5,000 host names, and the pacing pause now has to hold between
    // different sites and not just between two checks of the same one.
    constexpr int kPerHost = 2;
    // Hosts are dealt out by their number modulo 4, which gives each thread 1,250 of them.
    constexpr int kServerThreads = 4;
    std::fprintf(stderr,
                 "[16] \"同时检查\": %d sites, %d on each server, %d at once, answers after %d "
                 "ms, %d server threads\n",
                 kManySites, kPerHost, many, kAnswerMs, kServerThreads);
    // Without down sites the ring times stay at -1, so no alarm rows follow for this run.
    const RoundFigures m = measure(kManySites, kPerHost, many, false, kServerThreads);
    const double manyGapMs = m.gaps.count() ? m.gaps.median() : 0;
    // Shown in the text for comparison only; the ratio and the goal of 16h use the interval.
    const double manyIdealMs = double(kManySites) * kAnswerMs / many;
    const bool manyThere = m.listed == kManySites && m.roundOk;
    const double intervalMs = MonitorCycle::kPassIntervalMs;
    // The round has to fit into one interval. If it took longer, the first sites would fall due
    // again while others were still waiting for their first check.
    table.add({QStringLiteral("16h. \"同时检查\", %1 at once: one round of %2 sites, %3 on each "
                              "server, answering after %4 ms")
                   .arg(many)
                   .arg(kManySites)
                   .arg(kPerHost)
                   .arg(kAnswerMs),
               QStringLiteral("%1 s").arg(m.roundMs / 1000, 0, 'f', 2),
               QStringLiteral("%1 s (the interval; ideal %2 s)")
                   .arg(intervalMs / 1000, 0, 'f', 1)
                   .arg(manyIdealMs / 1000, 0, 'f', 1),
               QString::number(m.roundMs / intervalMs, 'f', 2), QStringLiteral("≤ 65.5 s"),
               manyThere && m.roundMs <= intervalMs});
    table.add({QStringLiteral("16i. The same: median recheck gap of the %1 sites (from the "
                              "server's log)")
                   .arg(m.gaps.count()),
               QStringLiteral("%1 s").arg(manyGapMs / 1000, 0, 'f', 2),
               QStringLiteral("%1 s (the interval)").arg(intervalMs / 1000, 0, 'f', 1),
               QString::number(manyGapMs / intervalMs, 'f', 3), QStringLiteral("within 2 s"),
               m.secondOk && m.gaps.count() == kManySites &&
                   std::abs(manyGapMs - intervalMs) <= kGapGoalMs});
    // Expects 10,000 / 2 = 5,000 host names. An overlap here would mean that the two sites of a
    // host were fetched at the same time.
    table.add({QStringLiteral("16j. The same: per server, requests at once and the closest two "
                              "starts (%1 servers, both rounds)")
                   .arg(m.servers),
               QStringLiteral("%1 overlaps; %2 ms").arg(m.overlaps).arg(m.closestMs, 0, 'f', 0),
               QStringLiteral("%1 ms (pacing pause)").arg(kPaceMs, 0, 'f', 0),
               QString::number(m.closestMs / kPaceMs, 'f', 2), QStringLiteral("0; ≥ 888 ms"),
               m.servers == kManySites / kPerHost && m.overlaps == 0 && m.closestMs >= kPaceMs});
    table.add({QStringLiteral("16k. The same: longest delay of a 10 ms UI timer during the round"),
               QStringLiteral("%1 ms").arg(m.delayMs, 0, 'f', 1),
               QStringLiteral("10 ms (timer interval)"),
               QString::number(m.delayMs / TimerLatencyProbe::kIntervalMs, 'f', 1),
               QStringLiteral("< 50 ms"), manyThere && m.delayMs < kDelayGoalMs});
}
