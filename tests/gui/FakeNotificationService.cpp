/*
 * Calls from the bus land in the slots, which store them in lists and then emit received(), so a
 * test can wait on that signal and read calls() or closed() afterwards. A held Notify leaves a
 * prepared reply in m_held until release() sends it over the same connection. invokeAction() goes
 * the other way, from the test out to the bus.
 */
#include "FakeNotificationService.h"

FakeNotificationService::FakeNotificationService(const QString& address)
    : m_bus(QDBusConnection::connectToBus(address, QStringLiteral("fake-notification-service")))
{
    // The object is exported before the name is claimed, so a client that sees the name finds the
    // object behind it.
    m_registered = m_bus.isConnected() &&
                   m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                        QDBusConnection::ExportAllSlots) &&
                   m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

FakeNotificationService::~FakeNotificationService()
{
    m_bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    m_bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-notification-service"));
}

uint FakeNotificationService::Notify(const QString& appName, uint replacesId, const QString& icon,
                                     const QString& summary, const QString& body,
                                     const QStringList& actions, const QVariantMap& hints,
                                     int timeout)
{
    Call call{appName, replacesId, icon, summary, body, hints, timeout, 0, actions};
    // A replacement does not advance the counter: on a fresh object, replacesId 0, 7, 0 is
    // answered 1, 7, 2.
    call.answeredId = replacesId != 0 ? replacesId : m_nextId++;
    m_calls << call;
    if (m_hold) {
        // With a delayed reply set, Qt does not send the value returned below; the reply is built
        // now, while message() is still this call.
        setDelayedReply(true);
        m_held << message().createReply(call.answeredId);
    }
    emit received();
    return call.answeredId;
}

void FakeNotificationService::release()
{
    for (const QDBusMessage& reply : std::as_const(m_held))
        m_bus.send(reply);
    m_held.clear();
}

void FakeNotificationService::CloseNotification(uint id)
{
    m_closed << id;
    emit received();
}

void FakeNotificationService::invokeAction(uint id, const QString& action)
{
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
    signal << id << action;
    m_bus.send(signal);
}
