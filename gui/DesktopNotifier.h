#pragma once

#include <QDBusConnection>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <memory>

// Tells the desktop about an alarm through the freedesktop notification
// service on the session bus. Calls never block: when no service (or no bus)
// is there, the call fails in the background and nothing else happens. Each
// site has at most one notification on screen: a new alarm replaces the
// site's previous one, and the alarm is withdrawn when the site recovers,
// when monitoring stops and when the program ends. The ids on screen are
// kept in a file, so that the next start withdraws what a crash left.
class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    // On the session bus.
    explicit DesktopNotifier(QObject* parent = nullptr);
    DesktopNotifier(const QDBusConnection& bus, QObject* parent = nullptr);
    ~DesktopNotifier() override;

    // "新闻中心：故障，关键词未找到", with "打开" and "确认报警". `siteKey`
    // tells sites apart (two sites may share a name).
    void notifyAlarm(const QString& siteKey, const QString& siteName, const QString& status,
                     const QString& reason);

    // Withdraws the site's alarm notification, if it has one, and says
    // "恢复正常" in a transient one that expires by itself.
    void notifyRecovery(const QString& siteKey, const QString& siteName);

    // "新闻中心：证书还有 13 天到期（到期时间 …）", beside the site's alarm
    // notification and replaced only by the site's next warning.
    void notifyCertificate(const QString& siteKey, const QString& siteName, qint64 daysLeft,
                           const QDateTime& notAfter);
    // "新闻中心：域名还有 20 天到期（2027-03-01）", kept as the certificate's.
    void notifyDomain(const QString& siteKey, const QString& siteName, qint64 daysLeft,
                      const QDateTime& expiry);
    static QString certificateText(const QString& siteName, qint64 daysLeft,
                                   const QDateTime& notAfter);

    // Takes the site's alarm off the screen (its alarm was acknowledged).
    void withdrawAlarm(const QString& siteKey) { withdraw(siteKey); }
    // Takes the alarms and recoveries off the screen (monitoring stopped):
    // what they said is no longer being watched.
    void withdrawAlarms();
    // Takes all the program's notifications off the screen (at exit); the
    // last call waits for the bus, up to a second, so that none is left.
    void withdrawAll();

    // Where the ids on screen are kept (notifications.json beside web.ini);
    // empty: nowhere.
    void setRecordPath(const QString& path) { m_recordPath = path; }
    // Withdraws what the previous run left on screen, if the notification
    // service that showed it still runs (another service's ids are not ours).
    void withdrawPrevious();

    // The text of an alarm's notification.
    static QString alarmText(const QString& siteName, const QString& status, const QString& reason);

    // The id the service gave the site's latest notification, or 0.
    uint notificationId(const QString& siteKey) const { return m_ids.value(siteKey); }

    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    static constexpr const char* kInterface = "org.freedesktop.Notifications";
    static constexpr const char* kDesktopEntry = "org.example.Duvidar";
    // The action key of "确认报警" on an alarm.
    static constexpr const char* kAcknowledgeAction = "acknowledge";

signals:
    // The operator chose "打开" on one of the program's notifications.
    void openRequested();
    // The operator chose "确认报警" on the alarm of the site `siteKey`.
    void acknowledgeRequested(const QString& siteKey);
    // The service showed the notification under `id`.
    void notified(const QString& siteKey, uint id);
    // The call failed: no bus, no service, or an error from the service.
    void notifyFailed(const QString& siteKey, const QString& error);
    // The previous run's notifications were looked at: `count` withdrawn.
    void previousWithdrawn(int count);

private slots:
    void actionInvoked(uint id, const QString& action);

private:
    bool busReady(const QString& siteKey);
    void notify(const QString& siteKey, const QString& summary, const QString& body, uchar urgency,
                qint32 expireMs, bool transient = false, bool acknowledgeable = false);
    void withdraw(const QString& key, bool wait = false);
    void close(uint id, bool wait);
    void record();

    QDBusConnection m_bus;
    bool m_listening = false;
    bool m_sessionBusPending = false; // the session bus, reached at the first alarm
    QHash<QString, uint> m_ids;
    // Calls not answered yet, by key; a key withdrawn meanwhile has its id
    // closed as soon as it comes.
    QHash<QString, int> m_pending;
    QSet<QString> m_closeOnAnswer;
    QString m_owner; // the unique bus name of the service that answered
    QString m_recordPath;
    QThreadPool m_recordWriter;
    std::shared_ptr<std::atomic<quint64>> m_recordVersion =
        std::make_shared<std::atomic<quint64>>(0);
};
