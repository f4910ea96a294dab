#include "DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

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
    if (!reason.isEmpty())
        text += QStringLiteral("，") + reason;
    return text;
}

void DesktopNotifier::notifyAlarm(const QString& siteKey, const QString& siteName,
                                  const QString& status, const QString& reason)
{
    if (m_sessionBusPending) {
        // Connecting costs start-up time that only an alarm needs.
        m_sessionBusPending = false;
        m_bus = QDBusConnection::sessionBus();
    }
    if (!m_bus.isConnected()) {
        emit notifyFailed(siteKey, QStringLiteral("no session bus"));
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kInterface), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(2))); // critical
    hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(kDesktopEntry));
    hints.insert(QStringLiteral("category"), QStringLiteral("network.error"));
    call << QStringLiteral("Duvidar") << m_ids.value(siteKey) << QString::fromLatin1(kDesktopEntry)
         << QStringLiteral("网站报警") << alarmText(siteName, status, reason) << QStringList()
         << hints << qint32(-1);
    // Without a service the bus answers at once with an error; with a service
    // that hangs the reply arrives (or times out) later, never on this stack.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, siteKey](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<uint> reply = *w;
                if (reply.isError()) {
                    emit notifyFailed(siteKey, reply.error().message());
                    return;
                }
                m_ids.insert(siteKey, reply.value());
                emit notified(siteKey, reply.value());
            });
}
