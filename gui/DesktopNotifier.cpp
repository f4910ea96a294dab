/*
 * Sends alarm, certificate and recovery notices to the desktop over D-Bus without waiting for the
 * replies. The three notices meet in notify, which has busReady prepare the connection, sends the
 * call and leaves a watcher to store the returned id in m_ids. That map ties the rest together:
 * the next notice under the same key replaces the earlier one, a click is matched against it, and
 * withdrawAll closes what it lists.
 */
#include "DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

// The flag makes the first busReady fetch the session bus; the other constructor leaves it false
// and keeps the bus it was given.
DesktopNotifier::DesktopNotifier(QObject* parent)
    : QObject(parent), m_bus(QString()), m_sessionBusPending(true)
{
}

DesktopNotifier::DesktopNotifier(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_bus(bus)
{
}

QString DesktopNotifier::alarmText(const QString& siteName, const QString& status,
                                   const QString& reason)
{
    QString text = siteName + QStringLiteral("：") + status;
    // With no reason the text ends after the status, as in "新闻中心：故障".
    if (!reason.isEmpty())
        text += QStringLiteral("，") + reason;
    return text;
}

bool DesktopNotifier::busReady(const QString& siteKey)
{
    if (m_sessionBusPending) {
        // Connecting costs start-up time that only an alarm needs.
        m_sessionBusPending = false;
        // The flag is already down, so the fetch happens once per object; if it gives no
        // connection, later notices fail at the check below.
        m_bus = QDBusConnection::sessionBus();
    }
    if (!m_bus.isConnected()) {
        emit notifyFailed(siteKey, QStringLiteral("no session bus"));
        return false;
    }
    // Subscribes once, before the first Notify goes out, so that a click on the very first
    // notification is heard.
    if (!m_listening) {
        m_listening = true;
        m_bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                      QString::fromLatin1(kInterface), QStringLiteral("ActionInvoked"), this,
                      SLOT(actionInvoked(uint, QString)));
    }
    return true;
}

void DesktopNotifier::notifyAlarm(const QString& siteKey, const QString& siteName,
                                  const QString& status, const QString& reason)
{
    notify(siteKey, QStringLiteral("网站报警"), alarmText(siteName, status, reason), 2, -1);
}

QString DesktopNotifier::certificateText(const QString& siteName, qint64 daysLeft,
                                         const QDateTime& notAfter)
{
    // The name is joined on after both arg calls have run, so a site name that contains "%1" is
    // shown as it stands.
    return siteName + QStringLiteral("：证书还有 %1 天到期（到期时间 %2）")
                          .arg(daysLeft)
                          .arg(notAfter.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

void DesktopNotifier::notifyCertificate(const QString& siteKey, const QString& siteName,
                                        qint64 daysLeft, const QDateTime& notAfter)
{
    // Beside the site's alarm, not in its place: both stay until read.
    notify(QStringLiteral("certificate:") + siteKey, QStringLiteral("证书即将到期"),
           certificateText(siteName, daysLeft, notAfter), 1, -1);
}

void DesktopNotifier::notifyRecovery(const QString& siteKey, const QString& siteName)
{
    // Without a recorded id there is nothing to replace, so the recovery passes silently. Entries
    // outlive the notification on screen: withdrawAll is what clears them.
    if (!m_ids.contains(siteKey))
        return;
    notify(siteKey, QStringLiteral("恢复正常"), siteName + QStringLiteral("：恢复正常"), 1, 10000);
}

void DesktopNotifier::notify(const QString& siteKey, const QString& summary, const QString& body,
                             uchar urgency, qint32 expireMs)
{
    if (!busReady(siteKey))
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kInterface), QStringLiteral("Notify"));
    QVariantMap hints;
    // A uchar travels as a D-Bus byte, the type the service expects for this hint; an int would go
    // out as a 32-bit number.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(urgency)); // 2: critical
    hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(kDesktopEntry));
    hints.insert(QStringLiteral("category"),
                 urgency == 2 ? QStringLiteral("network.error") : QStringLiteral("network"));
    // A key without an id yields 0, which asks for a new notification; a known id asks the service
    // to replace that one. The actions are pairs of key and label, here a single pair.
    call << QStringLiteral("Duvidar") << m_ids.value(siteKey) << QString::fromLatin1(kDesktopEntry)
         << summary << body << QStringList{QStringLiteral("default"), QStringLiteral("打开")}
         << hints << expireMs;
    // Without a service the bus answers at once with an error; with a service
    // that hangs the reply arrives (or times out) later, never on this stack.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, siteKey](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<uint> reply = *w;
                // An error leaves m_ids as it was, so a later notice still passes the last id the
                // service gave.
                if (reply.isError()) {
                    emit notifyFailed(siteKey, reply.error().message());
                    return;
                }
                m_ids.insert(siteKey, reply.value());
                emit notified(siteKey, reply.value());
            });
}

void DesktopNotifier::actionInvoked(uint id, const QString& action)
{
    Q_UNUSED(action); // "default" (a click on the notification) or "打开": both open
    // The signal can concern another program's notification, so an id that is not in m_ids is
    // ignored.
    for (uint mine : std::as_const(m_ids))
        if (mine == id) {
            emit openRequested();
            return;
        }
}

void DesktopNotifier::withdrawAll()
{
    if (!m_bus.isConnected())
        return;
    for (uint id : std::as_const(m_ids)) {
        if (id == 0)
            continue;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QString::fromLatin1(kService), QString::fromLatin1(kPath),
            QString::fromLatin1(kInterface), QStringLiteral("CloseNotification"));
        call << id;
        // The program is ending: sent now, without waiting for the answer.
        m_bus.send(call);
    }
    m_ids.clear();
}
