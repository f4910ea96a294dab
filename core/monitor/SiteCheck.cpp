#include "monitor/SiteCheck.h"

#include "events/SiteEvents.h"
#include "fetch/PageFetcher.h"
#include "monitor/AlarmPlayer.h"
#include "monitor/ConnectionTracker.h"
#include "sites/SiteSettingsStore.h"
#include "sites/SiteTable.h"

#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QSettings>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace {
const QString kWarningsGroup = QStringLiteral("CertificateWarnings/");

// Runs `work` on the pool while the window goes on, as it does during a
// fetch: reading pages as HTML takes tens of milliseconds a megabyte.
template <typename Work> auto awayFromWindow(Work work) -> decltype(work())
{
    using Outcome = decltype(work());
    QFuture<Outcome> done = QtConcurrent::run(std::move(work));
    QFutureWatcher<Outcome> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(done);
    if (!done.isFinished())
        loop.exec();
    // Only a quit of the whole program ends the loop early; the work is
    // short enough to be waited for then.
    return done.result();
}

TamperVerdictRules::Verdict judgeAwayFromWindow(const Page& baseline, const Page& page,
                                                const TamperSettings& settings, const QUrl& address)
{
    if (const auto known = TamperVerdictRules::judgeWithoutReading(baseline, page, settings))
        return *known;
    return awayFromWindow([baseline, page, settings, address] {
        return TamperVerdictRules::judge(baseline, page, settings, address);
    });
}

CheckFinished finishedFrom(const SiteRow& row, const FetchResult& fetch, bool snapshot)
{
    CheckFinished f;
    f.site = row.id;
    f.at = QDateTime::currentDateTime();
    f.httpStatus = fetch.httpStatus;
    f.failure = fetch.failure;
    f.times = {fetch.nameLookupMs, fetch.connectMs, fetch.tlsMs, fetch.firstByteMs, fetch.totalMs};
    f.bytes = fetch.bodyBytes;
    f.snapshot = snapshot;
    // Only a certificate the fetch accepted: a refused one is the failure itself.
    if (fetch.failure != FetchFailure::Certificate)
        f.certificateExpiry = fetch.certificateExpiry;
    return f;
}
} // namespace

SiteCheck::SiteCheck(SiteTable* table, PageFetcher* fetcher, AlarmPlayer* player,
                     SiteEvents* events, ConnectionTracker* tracker, QObject* parent)
    : QObject(parent), m_table(table), m_fetcher(fetcher), m_player(player), m_events(events),
      m_tracker(tracker)
{
    // One writer: the marks reach the file in the order they were warned of.
    m_writer.setMaxThreadCount(1);
}

void SiteCheck::setCertificateWarningsFile(const QString& path)
{
    m_warningsFile = path;
    const QSettings settings(path, QSettings::IniFormat);
    for (const QString& key : settings.allKeys()) {
        if (!key.startsWith(kWarningsGroup))
            continue;
        bool idOk = false;
        const SiteId site = key.mid(kWarningsGroup.size()).toLongLong(&idOk);
        const QStringList value = settings.value(key).toStringList();
        const QDateTime expiry = QDateTime::fromString(value.value(0), Qt::ISODate);
        bool markOk = false;
        const int mark = value.value(1).toInt(&markOk);
        if (idOk && site != kNoSite && expiry.isValid() && markOk)
            m_certificateWarnings.restore(site, expiry, mark);
    }
}

void SiteCheck::checkSite(const SiteRowRef& row)
{
    if (!row || m_table->numberOf(row) == 0)
        return;
    // Address and keyword as they stand when the check begins: an edit made
    // during the fetch applies from the next check on.
    const QString url = row->url;
    const QString keyword = row->keyword;
    std::optional<Page> fetchedPage = fetchPage(row, url, false);
    if (!fetchedPage)
        return;
    // Held by this check alone, and only while it lasts: a page kept after it
    // would be one more whole page in memory through every next fetch and
    // idle time, and a check begun in a nested loop must not swap it.
    const Page page = std::move(*fetchedPage);

    CheckFinished finished = finishedFrom(*row, *row->lastFetch, false);
    CheckOutcome outcome;
    outcome.httpStatus = row->lastFetch->httpStatus;
    // The comparison goes first: a page whose bytes equal the baseline's takes
    // over what is known about them, which spares the keyword search a second
    // look at the same bytes.
    const TamperSettings tamperSettings = m_siteSettings && row->id != kNoSite
                                              ? m_siteSettings->settings(row->id).tamper
                                              : TamperSettings();
    if (row->tamper != TamperState::Off && tamperSettings.isDefault()) {
        // What came is compared, not how a header says to read it: equal bytes
        // are an unchanged page whatever encoding each is read in.
        outcome.pageChanged = !row->evidence.baseline().sameBytes(page);
        const bool newChange = outcome.pageChanged && !row->evidence.hasChange();
        m_table->recordComparison(row, page, outcome.pageChanged, finished.at);
        finished.tamper = outcome.pageChanged ? TamperVerdict::Changed : TamperVerdict::Unchanged;
        if (newChange)
            tellTamperChange(*row, finished.at, {});
    } else if (row->tamper != TamperState::Off) {
        // The site's own rules: what to ignore, how sensitive, and what search
        // engines are shown (two more fetches, within this check's turn).
        std::optional<SearchEngineViews::Result> views;
        const QUrl address = QUrl::fromUserInput(url);
        if (tamperSettings.searchEngineViews) {
            const std::optional<Page> spider =
                fetchView(row, url, SearchEngineViews::spiderUserAgent(), QByteArray());
            const std::optional<Page> searchVisitor =
                fetchView(row, url, QByteArray(), SearchEngineViews::searchReferer(address));
            if (m_table->numberOf(row) == 0)
                return; // removed while the views were on the way
            const Page visitor = page;
            const auto compare = [visitor, spider, searchVisitor, address, tamperSettings] {
                return SearchEngineViews::compare(visitor, spider, searchVisitor, address,
                                                  tamperSettings);
            };
            views = SearchEngineViews::compareWithoutReading(visitor, spider, searchVisitor);
            if (!views)
                views = awayFromWindow(compare);
            if (m_table->numberOf(row) == 0)
                return; // removed while the views were read
        }
        const Page fetched = page;
        TamperVerdictRules::Verdict verdict;
        Page judgedAgainst;
        // Against the baseline as it stands when the judging ends: the
        // operator may take a new one meanwhile.
        do {
            judgedAgainst = row->evidence.baseline();
            verdict = judgeAwayFromWindow(judgedAgainst, fetched, tamperSettings, address);
            if (m_table->numberOf(row) == 0)
                return; // removed while its pages were read
        } while (row->tamper != TamperState::Off &&
                 !row->evidence.baseline().sameBytes(judgedAgainst));
        if (row->tamper == TamperState::Off) {
            // Switched off while its pages were read.
            m_table->confirmTamperOff(row);
        } else {
            const bool hadChange = row->evidence.hasChange();
            verdict = m_table->recordTamperVerdict(row, fetched, finished.at, verdict,
                                                   views ? &*views : nullptr);
            outcome.pageChanged = verdict.tampered;
            finished.tamper = verdict.changed || verdict.tampered ? TamperVerdict::Changed
                                                                  : TamperVerdict::Unchanged;
            if (verdict.tampered && !hadChange)
                tellTamperChange(*row, finished.at, verdict.suspicious);
        }
    } else {
        m_table->confirmTamperOff(row);
    }

    // Exact and case-sensitive; an empty keyword is found in any page that is not empty.
    outcome.keywordPlace = keyword.isEmpty() ? KeywordPlace::Source : page.findKeyword(keyword);
    outcome.keywordMissing =
        keyword.isEmpty() ? page.isTextEmpty() : outcome.keywordPlace == KeywordPlace::Nowhere;
    finished.keywordFound = !outcome.keywordMissing;
    outcome.kind = outcome.keywordMissing || outcome.pageChanged ? CheckOutcome::Kind::Fault
                                                                 : CheckOutcome::Kind::Success;
    apply(row, outcome, finished);
}

void SiteCheck::takeSnapshot(const SiteRowRef& row)
{
    if (!row || m_table->numberOf(row) == 0)
        return;
    std::optional<Page> page = fetchPage(row, row->url, true);
    // A row removed during the fetch keeps nothing (fetchPage gives no page then).
    if (!page)
        return;
    CheckFinished finished = finishedFrom(*row, *row->lastFetch, true);
    finished.kind = CheckOutcome::Kind::Success;
    m_table->takeBaseline(row, *page, finished.at);
    if (m_events)
        emit m_events->checkFinished(finished);
    warnOfCertificate(finished);
}

void SiteCheck::tellTamperChange(const SiteRow& row, const QDateTime& at,
                                 const QList<SuspiciousChange>& suspicious)
{
    if (!m_events)
        return;
    // Told once per change since the baseline; a change judged by bytes alone
    // is worked out by the listener from the row's evidence, away from the check.
    TamperChangeFound found;
    found.site = row.id;
    found.at = at;
    if (!suspicious.isEmpty())
        found.firstSuspicious = suspicious.first().description();
    emit m_events->tamperChangeFound(found);
}

std::optional<Page> SiteCheck::fetchView(const SiteRowRef& row, const QString& url,
                                         const QByteArray& userAgent, const QByteArray& referer)
{
    // A spider and a visitor from a search result come without the site's cookies.
    FetchRequest request;
    request.url = url;
    request.userAgent = userAgent;
    request.referer = referer;
    if (m_tracker)
        m_tracker->fetchStarted(row);
    FetchResult fetch = m_fetcher->fetchPage(request);
    if (m_tracker)
        m_tracker->fetchFinished(row);
    if (!fetch.ok)
        return std::nullopt;
    return std::exchange(fetch.page, Page());
}

std::optional<Page> SiteCheck::fetchPage(const SiteRowRef& row, const QString& url, bool snapshot)
{
    FetchRequest request;
    request.url = url;
    // A site without an id yet shares no jar with another: it keeps none.
    if (row->id != kNoSite)
        request.cookies = &m_cookies[row->id];
    if (m_tracker)
        m_tracker->fetchStarted(row);
    FetchResult fetch = m_fetcher->fetchPage(request);
    if (m_tracker)
        m_tracker->fetchFinished(row);
    if (m_table->numberOf(row) == 0)
        return std::nullopt; // removed while its page was on the way: nowhere to show anything
    std::optional<Page> page;
    if (fetch.ok)
        page = std::exchange(fetch.page, Page());
    m_table->recordFetch(row, fetch);
    if (!page)
        recordFailure(row, fetch, fetch.error, snapshot);
    return page;
}

void SiteCheck::recordFailure(const SiteRowRef& row, const FetchResult& fetch,
                              const QString& reason, bool snapshot)
{
    if (!row || m_table->numberOf(row) == 0)
        return;
    CheckOutcome outcome;
    outcome.httpStatus = fetch.httpStatus;
    outcome.errorReason = reason;
    // A site that answers with an error page is down as surely as one whose
    // keyword is gone, even when that page carries the keyword.
    outcome.kind = outcome.httpFailed() ? CheckOutcome::Kind::Fault : CheckOutcome::Kind::Error;
    CheckFinished finished = finishedFrom(*row, fetch, snapshot);
    finished.reason = reason;
    apply(row, outcome, finished);
}

void SiteCheck::apply(const SiteRowRef& row, const CheckOutcome& outcome, CheckFinished finished)
{
    SiteCounters c = row->counters;
    std::optional<AlarmRule> rule;
    const bool maintenance = m_inMaintenance && m_inMaintenance(row->id, finished.at);
    finished.inMaintenance = maintenance;
    switch (outcome.kind) {
    case CheckOutcome::Kind::None:
        return;
    case CheckOutcome::Kind::Success:
        ++c.normal;
        c.failureStreak = 0;
        m_errorStreak = 0;
        break;
    case CheckOutcome::Kind::Fault:
    case CheckOutcome::Kind::Error:
        // A site that cannot be reached is down as surely as one that answers
        // wrongly: both extend the site's own streak, and both are counted.
        ++c.failed;
        ++c.failureStreak;
        // Errors also have a streak shared by all rows, which faults neither
        // break nor extend: checks of different sites failing in a row point
        // at this computer's own network.
        if (outcome.kind == CheckOutcome::Kind::Error)
            ++m_errorStreak;
        if (c.failureStreak > 1)
            rule = AlarmRule::SiteStreak;
        else if (outcome.kind == CheckOutcome::Kind::Error && m_errorStreak > 1)
            rule = AlarmRule::ProgramErrorStreak;
        if (rule && !maintenance)
            ++c.alarms; // one check rings at most once
        break;
    }
    m_table->applyOutcome(row, outcome, c);

    finished.kind = outcome.kind;
    Health& health = m_health[row->id];
    std::optional<SiteStateChange> change;
    const auto changeTo = [&](SiteHealth to) {
        SiteStateChange s;
        s.site = row->id;
        s.at = finished.at;
        s.from = health.health;
        s.to = to;
        s.inMaintenance = maintenance;
        health.health = to;
        change = s;
    };
    if (outcome.kind == CheckOutcome::Kind::Success) {
        if (health.health != SiteHealth::Up) {
            changeTo(SiteHealth::Up);
            if (change->from == SiteHealth::Down)
                change->downSince = health.firstFailure;
        }
        health.firstFailure = {};
        health.firstReason.clear();
    } else {
        if (!health.firstFailure.isValid()) {
            health.firstFailure = finished.at;
            health.firstReason = finished.reason;
        }
        // Down when the alarm says so: one failure alone is not an outage yet.
        if (rule && health.health != SiteHealth::Down) {
            changeTo(SiteHealth::Down);
            change->reason = health.firstReason;
        }
    }

    if (m_events) {
        emit m_events->checkFinished(finished);
        if (change)
            emit m_events->stateChanged(*change);
    }
    if (rule) {
        AlarmRaised alarm;
        alarm.site = row->id;
        alarm.at = finished.at;
        alarm.rule = *rule;
        alarm.reason = finished.reason;
        alarm.inMaintenance = maintenance;
        if (!maintenance)
            playAlarm(alarm);
        if (m_events)
            emit m_events->alarmRaised(alarm);
    }
    warnOfCertificate(finished);
}

void SiteCheck::warnOfCertificate(const CheckFinished& finished)
{
    // A site without an id could not be told apart from the next one.
    if (!m_events || finished.site == kNoSite || !finished.certificateExpiry.isValid())
        return;
    const int mark =
        m_certificateWarnings.dueWarning(finished.site, finished.certificateExpiry, finished.at);
    if (mark == 0)
        return;
    CertificateExpiring warning;
    warning.site = finished.site;
    warning.at = finished.at;
    warning.mark = mark;
    warning.daysLeft = CertificateWarnings::daysLeft(finished.certificateExpiry, finished.at);
    warning.notAfter = finished.certificateExpiry;
    if (!m_warningsFile.isEmpty()) {
        // The settings file is synced to disk: never on the window's thread.
        m_writer.start([path = m_warningsFile, key = kWarningsGroup + QString::number(warning.site),
                        value = QStringList{warning.notAfter.toUTC().toString(Qt::ISODate),
                                            QString::number(mark)}] {
            QSettings settings(path, QSettings::IniFormat);
            settings.setValue(key, value);
            settings.sync();
        });
    }
    emit m_events->certificateExpiring(warning);
}

void SiteCheck::playAlarm(AlarmRaised& alarm)
{
    if (!m_player)
        return;
    alarm.soundError = m_player->playFromStart(m_alarmPath);
    alarm.sounded = alarm.soundError.isEmpty();
}
