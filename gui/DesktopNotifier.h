#pragma once

#include <QDBusConnection>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

// Tells the desktop about an alarm through the freedesktop notification
// service on the session bus. Calls never block: when no service (or no bus)
// is there, the call fails in the background and nothing else happens. Each
// site has at most one notification on screen: a new alarm replaces the
// site's previous one.
class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    // On the session bus.
    explicit DesktopNotifier(QObject* parent = nullptr);
    DesktopNotifier(const QDBusConnection& bus, QObject* parent = nullptr);

    // "新闻中心：故障，关键词未找到". `siteKey` tells sites apart (two sites
    // may share a name).
    void notifyAlarm(const QString& siteKey, const QString& siteName, const QString& status,
                     const QString& reason);

    // Replaces the site's alarm notification, if it has one on screen, with
    // a "恢复正常" one that expires by itself.
    void notifyRecovery(const QString& siteKey, const QString& siteName);

    // "新闻中心：证书还有 13 天到期（到期时间 …）", beside the site's alarm
    // notification and replaced only by the site's next warning.
    void notifyCertificate(const QString& siteKey, const QString& siteName, qint64 daysLeft,
                           const QDateTime& notAfter);
    static QString certificateText(const QString& siteName, qint64 daysLeft,
                                   const QDateTime& notAfter);

    // Takes the program's notifications off the screen (at exit).
    void withdrawAll();

    // The text of an alarm's notification.
    static QString alarmText(const QString& siteName, const QString& status, const QString& reason);

    // The id the service gave the site's latest notification, or 0.
    uint notificationId(const QString& siteKey) const { return m_ids.value(siteKey); }

    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    static constexpr const char* kInterface = "org.freedesktop.Notifications";
    static constexpr const char* kDesktopEntry = "org.example.Duvidar";

signals:
    // The operator chose "打开" on one of the program's notifications.
    void openRequested();
    // The service showed the notification under `id`.
    void notified(const QString& siteKey, uint id);
    // The call failed: no bus, no service, or an error from the service.
    void notifyFailed(const QString& siteKey, const QString& error);

private slots:
    void actionInvoked(uint id, const QString& action);

private:
    bool busReady(const QString& siteKey);
    void notify(const QString& siteKey, const QString& summary, const QString& body, uchar urgency,
                qint32 expireMs);

    QDBusConnection m_bus;
    bool m_listening = false;
    bool m_sessionBusPending = false; // the session bus, reached at the first alarm
    QHash<QString, uint> m_ids;
};
