#pragma once

#include "events/CheckEvents.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>

class SiteEvents;

// Which alarms the operator has quieted. A site's alarm acknowledged
// ("确认报警") sounds no more and sends no reminder until the site is up
// again or its page brings a new change, which rings as any first alarm
// does; the sites muted all together ("全部静音 N 分钟") sound nothing until
// the mute ends by itself, and, when the operator asked for it, nothing goes
// off this computer meanwhile either (what is raised waits and goes out at
// the end). The checks ask soundsFor, the alert center holdsReminder and
// holdsAlerts; the state is kept in the outbox with the outages told, so a
// restart keeps it.
class AlarmQuiet : public QObject
{
    Q_OBJECT
public:
    struct Acknowledgement
    {
        SiteId site = kNoSite;
        QDateTime since;
        QString by; // the user on this computer
    };
    struct Mute
    {
        QDateTime until; // invalid: no mute
        bool alertsToo = false;
        QString by;
    };
    enum class Acknowledge
    {
        Acknowledged,
        AlreadyAcknowledged,
        NotRinging, // the site's alarm is not on: nothing to acknowledge
    };
    // Why an acknowledgement ended.
    enum class Ended
    {
        Recovered,
        NewChange,
    };
    // The lengths a mute is offered in, in minutes.
    static const QList<int>& muteChoices();

    explicit AlarmQuiet(SiteEvents* events, QObject* parent = nullptr);

    void setClock(std::function<QDateTime()> clock);
    QDateTime now() const { return m_clock(); }

    // The user this program runs as, who acknowledges on this computer.
    static QString localUser();

    // --- the operator's commands --------------------------------------
    Acknowledge acknowledge(SiteId site, const QString& by);
    // Every site whose alarm is on and not yet acknowledged; the sites acknowledged.
    QList<SiteId> acknowledgeAll(const QString& by);
    void mute(int minutes, bool alertsToo, const QString& by);
    void unmute();

    // --- what the others ask ------------------------------------------
    // Whether an alarm of `site` is heard now.
    bool soundsFor(SiteId site) const;
    bool isRinging(SiteId site) const { return m_ringing.contains(site); }
    QList<SiteId> ringing() const;
    // Acknowledged and not yet ended; `since` invalid when not.
    Acknowledgement acknowledgement(SiteId site) const { return m_acknowledged.value(site); }
    bool isAcknowledged(SiteId site) const { return m_acknowledged.contains(site); }
    QList<Acknowledgement> acknowledgements() const;
    // The mute in force at `at` (until invalid when none).
    Mute muteAt(const QDateTime& at) const;
    bool isMuted(const QDateTime& at) const { return muteAt(at).until.isValid(); }
    // No reminder of a site still down while its alarm is acknowledged or a
    // mute holds the alerts.
    bool holdsReminder(SiteId site, const QDateTime& at) const;
    bool holdsAlerts(const QDateTime& at) const { return muteAt(at).alertsToo; }

    // What a restart brings back: the acknowledgements still in force (their
    // sites ring until they are up again) and a mute not yet over.
    void restore(const QList<Acknowledgement>& acknowledged, const Mute& mute);
    // Within restore(): what is told is not new.
    bool isRestoring() const { return m_restoring; }

    // Ends a mute whose time is over; the alert center calls it at its
    // ticks, and a timer at the mute's end.
    void tick();

signals:
    void acknowledged(const AlarmQuiet::Acknowledgement& acknowledgement);
    void acknowledgementEnded(SiteId site, AlarmQuiet::Ended why);
    // A mute began (`until` its end) or ended (`until` invalid).
    void muteChanged(const AlarmQuiet::Mute& mute);
    // Whatever changed: for the file and the table.
    void changed();

private:
    void alarmRaised(const AlarmRaised& event);
    void stateChanged(const SiteStateChange& event);
    void checkFinished(const CheckFinished& event);
    void end(SiteId site, Ended why);
    void scheduleEnd();

    std::function<QDateTime()> m_clock;
    QSet<SiteId> m_ringing;
    QSet<SiteId> m_down;
    QHash<SiteId, Acknowledgement> m_acknowledged;
    // The latest change told of each site, until its page is clean again.
    QHash<SiteId, QString> m_changes;
    Mute m_mute;
    bool m_restoring = false;
    QTimer m_muteEnd;
};

Q_DECLARE_METATYPE(AlarmQuiet::Acknowledgement)
Q_DECLARE_METATYPE(AlarmQuiet::Mute)
