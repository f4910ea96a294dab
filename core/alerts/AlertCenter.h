#pragma once

#include "alerts/AlertMessage.h"
#include "alerts/MaintenanceWindow.h"
#include "events/CheckEvents.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <functional>

class AlertChannel;
class SiteEvents;
class SiteTable;

// Follows the check events and decides what goes off this computer: a
// site's alarm, the network alarm once, a recovery with how long the site
// was down, a changed page, reminders while a site stays down. One message
// per state change and channel; a burst of more than three becomes one
// combined message. Each channel is paced to its platform's limit and given
// three tries; what is not sent at exit waits in the outbox.
class AlertCenter : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTries = 3;
    static constexpr int kCombineAbove = 3;
    static constexpr int kMinReminderMinutes = 5;

    AlertCenter(SiteEvents* events, SiteTable* table, QObject* parent = nullptr);
    ~AlertCenter() override;

    // --- what tests (and the program) set ------------------------------
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    QDateTime now() const { return m_clock(); }
    // How long events are gathered before they go out (5 s).
    void setCoalesceMs(int ms) { m_coalesce.setInterval(ms); }
    // The pauses before the second and the third try (10 s, 60 s).
    void setRetryPausesMs(const QList<int>& pauses) { m_retryPauses = pauses; }
    // Every how many minutes a site still down is reminded: 0 is off, else at least 5.
    void setReminderMinutes(int minutes);
    int reminderMinutes() const { return m_reminderMinutes; }
    // How often reminders and the end of maintenance are looked at (30 s).
    void setTickMs(int ms) { m_tick.setInterval(ms); }

    void setMaintenance(const QList<MaintenanceWindow>& windows) { m_maintenance = windows; }
    const QList<MaintenanceWindow>& maintenance() const { return m_maintenance; }
    // Whether `site` is being worked on at `at`: then no sound and no alert.
    bool inMaintenance(SiteId site, const QDateTime& at) const;

    // Channels are the caller's; they are followed while they live.
    void addChannel(AlertChannel* channel);
    void clearChannels();
    QList<AlertChannel*> channels() const;

    // Sends now what was gathered, and looks at reminders and maintenance.
    void flush();
    void tick();

    // Messages queued or being tried, over all channels.
    int waitingCount() const;

    // The outbox: messages not yet sent, without any secret, kept for an
    // hour. saveOutbox writes (or removes) the file; loadOutbox queues what
    // is young enough for the channels there are, and removes the file.
    bool saveOutbox(const QString& path);
    // The same in two steps, the second one for a thread that may wait on
    // the disk: the file's bytes (empty when nothing waits), then writing
    // them (or removing the file).
    QByteArray outboxBytes() const;
    static bool writeOutbox(const QString& path, const QByteArray& bytes);
    int loadOutbox(const QString& path);

    // The texts, for the test sends and the tests.
    AlertMessage testMessage() const;

signals:
    // Messages were queued or left a queue: the outbox is no longer what it was.
    void waitingChanged();
    void delivered(const QString& channelKey);
    // After the last try: `title` names the channel, `reason` is in Chinese.
    void deliveryFailed(const QString& channelKey, const QString& title, const QString& reason);

private:
    struct Pending
    {
        AlertMessage message;
        int tries = 0;
    };
    struct Queue
    {
        QPointer<AlertChannel> channel;
        QList<Pending> waiting;
        bool busy = false;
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

    void add(const AlertMessage& message);
    void enqueue(Queue* queue, const AlertMessage& message, int tries = 0);
    void pump(Queue* queue);
    void schedule(Queue* queue, int ms);

    AlertMessage siteMessage(AlertKind kind, SiteId site, const QDateTime& at,
                             const QString& reason, const QString& extra) const;
    static AlertMessage combined(const QList<AlertMessage>& messages);
    QString siteLines(SiteId site) const;
    static QString timeText(const QDateTime& at);
    static QString durationText(qint64 secs);

    SiteTable* m_table;
    std::function<QDateTime()> m_clock;
    QTimer m_coalesce;
    QTimer m_tick;
    QList<int> m_retryPauses{10000, 60000};
    int m_reminderMinutes = 0;
    QList<MaintenanceWindow> m_maintenance;

    QList<AlertMessage> m_gathered;
    QList<Queue*> m_queues;
    QHash<SiteId, Down> m_down;
    // Sites alerted down that came up during maintenance: told after it,
    // unless they are down again by then.
    QHash<SiteId, Down> m_upInMaintenance;
    QHash<SiteId, QString> m_tamperAlerted;
    bool m_networkAlerted = false;
};
