#include "monitor/SiteCheck.h"

#include "monitor/InspectionReader.h"

#include "IniFile.h"
#include "events/SiteEvents.h"
#include "fetch/PageFetcher.h"
#include "monitor/AlarmPlayer.h"
#include "sites/SiteSettingsStore.h"
#include "sites/SiteTable.h"

#include <QSettings>

#include <memory>

#include <utility>

namespace {
const QString kWarningsGroup = QStringLiteral("CertificateWarnings/");
} // namespace

SiteCheck::SiteCheck(SiteTable* table, PageFetcher* fetcher, AlarmPlayer* player,
                     SiteEvents* events, QObject* parent)
    : QObject(parent), m_table(table), m_fetcher(fetcher), m_player(player), m_events(events),
      m_lateVerdicts(new LateTamperVerdicts(table, &m_tamperTelling, this)),
      m_inspection(new InspectionReader(events, this))
{
    if (m_events)
        connect(m_lateVerdicts, &LateTamperVerdicts::changeFound, m_events,
                &SiteEvents::tamperChangeFound);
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

CheckJob* SiteCheck::start(const SiteRowRef& row, bool snapshot, QObject* parent)
{
    if (!row || m_table->numberOf(row) == 0)
        return nullptr;
    CheckRequest request;
    request.row = row;
    request.site = row->id;
    // Address and keyword as they stand when the check begins: an edit made
    // during the check applies from the next check on.
    request.url = row->url;
    request.keyword = row->keyword;
    if (m_siteSettings && row->id != kNoSite) {
        const CheckTiming timing = m_siteSettings->settings(row->id).timing.clamped();
        // The default is the fetcher's own, which tools and tests may shorten.
        if (timing.timeoutSeconds != CheckTiming().timeoutSeconds)
            request.timeoutMs = timing.timeoutSeconds * 1000;
    }
    request.snapshot = snapshot;
    CheckServices services;
    services.table = m_table;
    services.fetcher = m_fetcher;
    services.settings = m_siteSettings;
    services.cookies = &m_cookies;
    services.tamperTelling = &m_tamperTelling;
    services.lateVerdicts = m_lateVerdicts;
    services.inspection = m_inspection;
    CheckJob* job = CheckKinds::create(std::move(request), services, parent);
    // The job's own states, for its own row: a command that renumbers the
    // table meanwhile changes nothing, and a removed row takes none.
    connect(job, &CheckJob::connectionChanged, this,
            [this, weak = SiteRowWeak(row)](ConnectionState state) {
                const SiteRowRef r = weak.lock();
                if (!r || m_table->numberOf(r) == 0)
                    return;
                m_table->setConnection(r, state);
                if (m_events && isKnownConnectionState(int(state)))
                    emit m_events->connectionChanged(r->id, state);
            });
    // Connected first, so applied before whoever waits for the job's end.
    connect(job, &CheckJob::finished, this,
            [this, weak = SiteRowWeak(row)](const CheckReport& report) {
                if (const SiteRowRef r = weak.lock())
                    applyReport(r, report);
            });
    job->start();
    return job;
}

void SiteCheck::applyReport(const SiteRowRef& row, const CheckReport& report)
{
    if (m_table->numberOf(row) == 0)
        return; // removed during its check: nowhere to show anything
    if (report.tamperChange && m_events)
        emit m_events->tamperChangeFound(*report.tamperChange);
    if (report.finished.snapshot && report.outcome.kind == CheckOutcome::Kind::None) {
        // A baseline taken: told, but counted as no check.
        if (m_events)
            emit m_events->checkFinished(report.finished);
        warnOfCertificate(report.finished);
        return;
    }
    apply(row, report.outcome, report.finished);
}

void SiteCheck::judgeSlow(const SiteConditions& conditions, CheckOutcome& outcome,
                          CheckFinished& finished)
{
    // An answer that never came is no slow answer: its failure says more.
    if (conditions.slowAfterMs <= 0 || outcome.kind == CheckOutcome::Kind::None ||
        outcome.kind == CheckOutcome::Kind::Error || finished.answerMs <= conditions.slowAfterMs)
        return;
    outcome.slow = true;
    finished.slow = true;
    if (!conditions.slowIsFailure)
        return;
    const QString why = QStringLiteral(u"响应慢：用时 %1 毫秒，超过 %2 毫秒")
                            .arg(qRound(finished.answerMs))
                            .arg(conditions.slowAfterMs);
    outcome.kind = CheckOutcome::Kind::Fault;
    outcome.conditionFault =
        outcome.conditionFault.isEmpty() ? why : outcome.conditionFault + u'；' + why;
    finished.reason = finished.reason.isEmpty() ? why : finished.reason + u'；' + why;
}

void SiteCheck::tellSlowness(Health& health, const SiteConditions& conditions,
                             const CheckFinished& finished)
{
    if (finished.kind == CheckOutcome::Kind::Error)
        return; // neither slow nor in time: no answer came
    std::optional<SlowAnswers> told;
    if (finished.slow) {
        ++health.slowStreak;
        if (!health.slowTold && health.slowStreak >= conditions.slowChecksToAlert) {
            health.slowTold = true;
            told = SlowAnswers{finished.site,          finished.at,      true, finished.answerMs,
                               conditions.slowAfterMs, health.slowStreak};
        }
    } else {
        health.slowStreak = 0;
        if (health.slowTold) {
            health.slowTold = false;
            told = SlowAnswers{
                finished.site, finished.at, false, finished.answerMs, conditions.slowAfterMs, 0};
        }
    }
    if (told && m_events && finished.site != kNoSite)
        emit m_events->slowAnswers(*told);
}

void SiteCheck::apply(const SiteRowRef& row, CheckOutcome outcome, CheckFinished finished)
{
    const SiteConditions conditions = m_siteSettings && row->id != kNoSite
                                          ? m_siteSettings->settings(row->id).conditions.clamped()
                                          : SiteConditions();
    judgeSlow(conditions, outcome, finished);
    SiteCounters c = row->counters;
    std::optional<AlarmRule> rule;
    // The site's own thresholds: which failure in a row rings, how many
    // successes in a row end an outage.
    const CheckTiming timing = m_siteSettings && row->id != kNoSite
                                   ? m_siteSettings->settings(row->id).timing.clamped()
                                   : CheckTiming();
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
        if (c.failureStreak >= timing.failuresToAlarm)
            rule = AlarmRule::SiteStreak;
        else if (outcome.kind == CheckOutcome::Kind::Error && m_errorStreak > 1)
            rule = AlarmRule::ProgramErrorStreak;
        if (rule && !maintenance)
            ++c.alarms; // one check rings at most once
        break;
    }
    CheckOutcome applied = outcome;
    applied.programStreakAlarm = rule == AlarmRule::ProgramErrorStreak && !maintenance;
    m_table->applyOutcome(row, applied, c);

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
        ++health.successStreak;
        // A site that was down is up again only after its successes in a
        // row; until then its outage goes on, from the first failure.
        const bool recovered =
            health.health != SiteHealth::Down || health.successStreak >= timing.successesToRecover;
        if (health.health != SiteHealth::Up && recovered) {
            changeTo(SiteHealth::Up);
            if (change->from == SiteHealth::Down)
                change->downSince = health.firstFailure;
        }
        if (recovered) {
            health.firstFailure = {};
            health.firstReason.clear();
        }
    } else {
        health.successStreak = 0;
        if (!health.firstFailure.isValid()) {
            health.firstFailure = finished.at;
            health.firstReason = finished.reason;
        }
        // Down when the alarm says so: one failure alone is not an outage yet.
        if (rule && health.health != SiteHealth::Down) {
            changeTo(SiteHealth::Down);
            change->reason = health.firstReason;
            change->downSince = health.firstFailure;
        }
    }

    if (m_events) {
        emit m_events->checkFinished(finished);
        if (change)
            emit m_events->stateChanged(*change);
    }
    tellSlowness(health, conditions, finished);
    if (rule) {
        AlarmRaised alarm;
        alarm.site = row->id;
        alarm.at = finished.at;
        alarm.rule = *rule;
        alarm.reason = finished.reason;
        alarm.inMaintenance = maintenance;
        alarm.quieted = !maintenance && m_soundsFor && !m_soundsFor(row->id);
        if (!maintenance && !alarm.quieted)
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
            const Result<void> written =
                IniFile::update(path, [&](QSettings& settings) { settings.setValue(key, value); });
            if (!written)
                qWarning("certificate warnings: cannot write %s: %s", qUtf8Printable(path),
                         qUtf8Printable(written.error().text));
        });
    }
    emit m_events->certificateExpiring(warning);
}

void SiteCheck::playAlarm(AlarmRaised& alarm)
{
    if (!m_player)
        return;
    m_soundingSite = alarm.site;
    alarm.soundError = m_player->playFromStart(m_alarmPath);
    alarm.sounded = alarm.soundError.isEmpty();
}

void SiteCheck::stopAlarm(SiteId site)
{
    if (!m_player || (site != kNoSite && site != m_soundingSite))
        return;
    m_player->stop();
}
