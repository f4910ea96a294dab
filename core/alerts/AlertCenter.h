#pragma once

#include "alerts/AlarmQuiet.h"
#include "alerts/AlertAttempt.h"
#include "alerts/AlertChannel.h"
#include "alerts/AlertMessage.h"
#include "alerts/AlertOutbox.h"
#include "alerts/AlertRouting.h"
#include "alerts/MaintenanceWindow.h"
#include "alerts/RetrySchedule.h"
#include "events/CheckEvents.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <functional>

class SiteEvents;
class SiteTable;

// Follows the check events and decides what goes off this computer: a
// site's alarm, the network alarm once, a recovery with how long the site
// was down, a changed page, reminders while a site stays down. One message
// per state change and channel; a burst of more than three becomes one
// combined message. Each channel is paced to its platform's limit; a channel
// that fails is tried again with growing pauses (RetrySchedule) until the
// alert is a day old. With an outbox, every alert is on disk before its
// first try, and the outages told are kept there too, so that a restart
// neither loses an alert nor tells the same outage twice.
class AlertCenter : public QObject
{
    Q_OBJECT
public:
    static constexpr int kCombineAbove = 3;
    static constexpr int kMinReminderMinutes = 5;

    AlertCenter(SiteEvents* events, SiteTable* table, QObject* parent = nullptr);
    ~AlertCenter() override;

    // --- what tests (and the program) set ------------------------------
    void setClock(std::function<QDateTime()> clock);
    QDateTime now() const { return m_clock(); }
    // How long events are gathered before they go out (5 s); they are in
    // the outbox meanwhile.
    void setCoalesceMs(int ms) { m_coalesce.setInterval(ms); }
    RetrySchedule& retries() { return m_retries; }
    // The pauses between tries (see RetrySchedule).
    void setRetryPausesMs(const QList<int>& pauses) { m_retries.setPausesMs(pauses); }
    // Every how many minutes a site still down is reminded: 0 is off, else at least 5.
    void setReminderMinutes(int minutes);
    int reminderMinutes() const { return m_reminderMinutes; }
    // How often reminders and the end of maintenance are looked at (30 s).
    void setTickMs(int ms) { m_tick.setInterval(ms); }

    void setMaintenance(const QList<MaintenanceWindow>& windows) { m_maintenance = windows; }
    const QList<MaintenanceWindow>& maintenance() const { return m_maintenance; }
    // Whether `site` is being worked on at `at`: then no sound and no alert.
    bool inMaintenance(SiteId site, const QDateTime& at) const;

    // Which channels each site's alerts go to (its group's); every channel
    // for every site until set.
    void setRouting(AlertRouting routing) { m_routing = std::move(routing); }
    // The alarms the operator acknowledged or muted: no reminder for them,
    // and nothing sent while a mute holds the alerts too.
    AlarmQuiet* quiet() const { return m_quiet; }

    // Channels are the caller's; they are followed while they live.
    void addChannel(AlertChannel* channel);
    void clearChannels();
    QList<AlertChannel*> channels() const;

    // Sends now what was gathered, and looks at reminders and maintenance.
    void flush();
    void tick();

    // Messages gathered, queued or being tried, over all channels.
    int waitingCount() const;
    // Sites told down and not yet told up.
    QList<SiteId> outagesTold() const;

    // The outbox: messages not yet sent and the outages told, without any
    // secret. openOutbox reads the file: the outages told come back at once,
    // its messages wait for claimOutbox, and alerts raised meanwhile are
    // gathered until then. From then on the file is kept current: no try
    // starts before the file holds its message.
    void openOutbox(const QString& path);
    // Queues the messages read for the channels there are now (a message
    // for a channel that is gone is dropped); returns how many.
    int claimOutbox();
    int loadOutbox(const QString& path)
    {
        openOutbox(path);
        return claimOutbox();
    }
    // Writes the file now and waits for it (at exit).
    void finishOutbox();
    // The file's bytes as they stand (empty when nothing waits), and a
    // synchronous write of them to `path`.
    QByteArray outboxBytes() const;
    bool saveOutbox(const QString& path);

    // The texts, for the test sends and the tests.
    AlertMessage testMessage() const;

signals:
    // Messages were gathered, queued or left a queue.
    void waitingChanged();
    void delivered(const QString& channelKey);
    // Every try that ended, for the history and the status bar.
    void attempted(const AlertAttempt& attempt);
    // A try failed after the retry time: the message is dropped.
    // `title` names the channel, `reason` is in Chinese.
    void deliveryFailed(const QString& channelKey, const QString& title, const QString& reason);

private:
    struct Pending
    {
        AlertMessage message;
        int tries = 0;
        quint64 version = 0; // the outbox version that first held it
    };
    struct Queue
    {
        QPointer<AlertChannel> channel;
        QList<Pending> waiting;
        bool busy = false;
        bool pausing = false;  // a retry pause is running
        int failures = 0;      // in a row
        QList<QDateTime> sent; // within the last minute
        QTimer* wake = nullptr;
    };
    struct Down
    {
        QDateTime since;
        QString reason;
        bool alerted = false;
        bool heldBack = false; // its alarm came during maintenance
        QDateTime lastAlert;
    };

    void stateChanged(const SiteStateChange& event);
    void alarmRaised(const AlarmRaised& event);
    void tamperChangeFound(const TamperChangeFound& event);
    void certificateExpiring(const CertificateExpiring& event);
    void domainExpiring(const DomainExpiring& event);
    void slowAnswers(const SlowAnswers& event);

    void add(const AlertMessage& message);
    void enqueue(Queue* queue, const AlertMessage& message, int tries = 0);
    void pump(Queue* queue);
    void pumpAll();
    void answered(Queue* queue, const AlertChannel::Delivery& result);
    void schedule(Queue* queue, int ms);
    void changed();
    // Whether the queue's channel sends this kind, for the message's sites.
    bool takes(const Queue* queue, const AlertMessage& message) const;
    AlertOutbox::Contents outboxContents() const;
    AlertMessage siteMessage(AlertKind kind, SiteId site, const QDateTime& at,
                             const QString& reason, const QString& extra) const;

    SiteTable* m_table;
    std::function<QDateTime()> m_clock;
    AlarmQuiet* m_quiet;
    QTimer m_coalesce;
    QTimer m_tick;
    RetrySchedule m_retries;
    int m_reminderMinutes = 0;
    QList<MaintenanceWindow> m_maintenance;
    AlertRouting m_routing;

    QList<AlertMessage> m_gathered;
    QList<Queue*> m_queues;
    QHash<SiteId, Down> m_down;
    // Sites alerted down that came up during maintenance: told after it,
    // unless they are down again by then.
    QHash<SiteId, Down> m_upInMaintenance;
    // The latest tamper change sent for each site, until its page is clean again.
    QHash<SiteId, QString> m_tamperAlerted;
    bool m_networkAlerted = false;

    AlertOutbox* m_outbox = nullptr;
    QList<AlertOutbox::Entry> m_unclaimed; // read, waiting for the channels
    bool m_awaitingChannels = false;
    bool m_claimHeld = false; // claimed during a mute that holds the alerts
    QTimer m_outboxWrite;
    quint64 m_version = 0;
    quint64 m_storedVersion = 0;
};
