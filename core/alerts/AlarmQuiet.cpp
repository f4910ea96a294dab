/*
 * Follows the site events to keep the set of ringing sites, the acknowledgements by site and one
 * mute shared by all sites. The operator's commands change that state, and soundsFor,
 * holdsReminder and muteAt answer from it without altering it. Recovery stops the ringing and the
 * acknowledgement together, while a new page change ends the acknowledgement alone, so the site
 * can be acknowledged again. The mute is ended by unmute or by tick, which the timer runs and
 * others may call. State is changed before the signal that tells of it, so a slot that asks back
 * gets the new answer.
 */
#include "alerts/AlarmQuiet.h"

#include "alerts/AlertMessage.h"
#include "events/SiteEvents.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

const QList<int>& AlarmQuiet::muteChoices()
{
    static const QList<int> choices{15, 30, 60, 120};
    return choices;
}

AlarmQuiet::AlarmQuiet(SiteEvents* events, QObject* parent)
    : QObject(parent), m_clock([] { return QDateTime::currentDateTime(); })
{
    qRegisterMetaType<AlarmQuiet::Acknowledgement>();
    qRegisterMetaType<AlarmQuiet::Mute>();
    m_muteEnd.setSingleShot(true);
    connect(&m_muteEnd, &QTimer::timeout, this, &AlarmQuiet::tick);
    connect(events, &SiteEvents::alarmRaised, this, &AlarmQuiet::alarmRaised);
    connect(events, &SiteEvents::stateChanged, this, &AlarmQuiet::stateChanged);
    connect(events, &SiteEvents::checkFinished, this, &AlarmQuiet::checkFinished);
    // A change the check tells is news, the operator has not seen it yet;
    // the same one told again (after a failure between) is not.
    connect(events, &SiteEvents::tamperChangeFound, this, [this](const TamperChangeFound& found) {
        const QString details = AlertMessage::tamperDetails(found);
        if (m_changes.value(found.site) == details)
            return;
        // Stored before end() emits, and stored even when nothing was acknowledged, so the same
        // details told again return above.
        m_changes.insert(found.site, details);
        end(found.site, Ended::NewChange);
    });
}

void AlarmQuiet::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
    // The running timer was set by the old clock's time, so it is measured anew.
    scheduleEnd();
}

QString AlarmQuiet::localUser()
{
    // The account, not what the environment claims: USER may be anything.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user id without an account gives 0 with `found` null, and then the bare number serves as
    // the name. The name points into `buffer`, so it is copied into a QString before returning.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name && *found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(getuid());
}

AlarmQuiet::Acknowledge AlarmQuiet::acknowledge(SiteId site, const QString& by)
{
    if (site == kNoSite || !m_ringing.contains(site))
        return Acknowledge::NotRinging;
    if (m_acknowledged.contains(site))
        return Acknowledge::AlreadyAcknowledged;
    const Acknowledgement a{site, now(), by};
    m_acknowledged.insert(site, a);
    emit acknowledged(a);
    emit changed();
    return Acknowledge::Acknowledged;
}

QList<SiteId> AlarmQuiet::acknowledgeAll(const QString& by)
{
    QList<SiteId> done;
    // ringing() hands out a sorted copy, so slots run by acknowledge() may change m_ringing during
    // the loop.
    for (SiteId site : ringing())
        if (acknowledge(site, by) == Acknowledge::Acknowledged)
            done.append(site);
    return done;
}

void AlarmQuiet::mute(int minutes, bool alertsToo, const QString& by)
{
    if (minutes <= 0) {
        unmute();
        return;
    }
    // Replaces a running mute rather than adding to it: 30 minutes at 10:00, then 15 at 10:05,
    // ends at 10:20.
    m_mute = Mute{now().addSecs(qint64(minutes) * 60), alertsToo, by};
    scheduleEnd();
    emit muteChanged(m_mute);
    emit changed();
}

void AlarmQuiet::unmute()
{
    if (!m_mute.until.isValid())
        return;
    m_mute = Mute{};
    m_muteEnd.stop();
    emit muteChanged(m_mute);
    emit changed();
}

bool AlarmQuiet::soundsFor(SiteId site) const
{
    return !m_acknowledged.contains(site) && !isMuted(now());
}

QList<SiteId> AlarmQuiet::ringing() const
{
    QList<SiteId> sites(m_ringing.cbegin(), m_ringing.cend());
    std::sort(sites.begin(), sites.end());
    return sites;
}

QList<AlarmQuiet::Acknowledgement> AlarmQuiet::acknowledgements() const
{
    QList<Acknowledgement> list(m_acknowledged.cbegin(), m_acknowledged.cend());
    std::sort(list.begin(), list.end(),
              [](const Acknowledgement& a, const Acknowledgement& b) { return a.site < b.site; });
    return list;
}

AlarmQuiet::Mute AlarmQuiet::muteAt(const QDateTime& at) const
{
    // The end itself is no longer muted, which matches the >= in tick().
    return m_mute.until.isValid() && at < m_mute.until ? m_mute : Mute{};
}

bool AlarmQuiet::holdsReminder(SiteId site, const QDateTime& at) const
{
    return m_acknowledged.contains(site) || holdsAlerts(at);
}

void AlarmQuiet::restore(const QList<Acknowledgement>& acknowledged, const Mute& mute)
{
    for (const Acknowledgement& a : acknowledged) {
        if (a.site == kNoSite || !a.since.isValid())
            continue;
        m_acknowledged.insert(a.site, a);
        // An acknowledged site must ring too, or acknowledge() would answer NotRinging. m_down is
        // not restored, so a plain success can end it unless a Down change comes first.
        m_ringing.insert(a.site);
    }
    if (mute.until.isValid() && now() < mute.until) {
        m_mute = mute;
        scheduleEnd();
        // Set only around this signal, so only slots called directly see it.
        m_restoring = true;
        emit muteChanged(m_mute);
        m_restoring = false;
    }
    emit changed();
}

void AlarmQuiet::tick()
{
    if (m_mute.until.isValid() && now() >= m_mute.until) {
        m_mute = Mute{};
        emit muteChanged(m_mute);
        emit changed();
    }
    scheduleEnd();
}

// Waits one hour at most, which keeps the milliseconds within an int: a mute of 120 minutes wakes
// tick() after 60, which finds it still running and comes back here for the rest.
void AlarmQuiet::scheduleEnd()
{
    if (!m_mute.until.isValid()) {
        m_muteEnd.stop();
        return;
    }
    // A timer that runs out early only looks again; the clock decides.
    m_muteEnd.start(int(std::clamp<qint64>(now().msecsTo(m_mute.until), 0, 3600000)));
}

void AlarmQuiet::alarmRaised(const AlarmRaised& event)
{
    // An alarm held by maintenance never rang.
    if (event.inMaintenance || event.site == kNoSite || m_ringing.contains(event.site))
        return;
    m_ringing.insert(event.site);
    emit changed();
}

void AlarmQuiet::stateChanged(const SiteStateChange& event)
{
    if (event.to == SiteHealth::Down) {
        m_down.insert(event.site);
    } else if (event.to == SiteHealth::Up) {
        m_down.remove(event.site);
        // States other than Down and Up leave everything as it was.
        end(event.site, Ended::Recovered);
        if (m_ringing.remove(event.site))
            emit changed();
    }
}

void AlarmQuiet::checkFinished(const CheckFinished& event)
{
    // Forgotten here, the same details count as news next time; this holds for snapshots too.
    if (event.tamper == TamperVerdict::Unchanged || event.kind == CheckOutcome::Kind::Success)
        m_changes.remove(event.site);
    // A site never told down (its alarm was the network's) is well again
    // at its next success; one told down waits for its recovery.
    if (event.snapshot || event.kind != CheckOutcome::Kind::Success ||
        m_down.contains(event.site) || !m_ringing.contains(event.site))
        return;
    end(event.site, Ended::Recovered);
    m_ringing.remove(event.site);
    emit changed();
}

void AlarmQuiet::end(SiteId site, Ended why)
{
    // Without an acknowledgement nothing is emitted, so callers need not check first.
    if (!m_acknowledged.remove(site))
        return;
    emit acknowledgementEnded(site, why);
    emit changed();
}
