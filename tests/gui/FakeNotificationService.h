#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// A notification service of the test's own on a private bus: it records every
// Notify call and answers with ids 1, 2, 3... (or the id to be replaced), or
// holds its answer back while `hold` is set.
class FakeNotificationService : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call
    {
        QString appName;
        uint replacesId = 0;
        QString icon;
        QString summary;
        QString body;
        QVariantMap hints;
        int timeout = 0;
        uint answeredId = 0;
        QStringList actions;
    };

    // Registers on its own connection to the bus at `address`.
    explicit FakeNotificationService(const QString& address);
    ~FakeNotificationService() override;

    bool isRegistered() const { return m_registered; }
    const QList<Call>& calls() const { return m_calls; }
    void setHold(bool hold) { m_hold = hold; }
    // Answers the calls held back so far.
    void release();
    // The operator chose `action` on notification `id`.
    void invokeAction(uint id, const QString& action);
    const QList<uint>& closed() const { return m_closed; }

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& icon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int timeout);
    QStringList GetCapabilities() const { return {QStringLiteral("body")}; }
    void CloseNotification(uint id);

signals:
    void received();

private:
    QDBusConnection m_bus;
    bool m_registered = false;
    bool m_hold = false;
    uint m_nextId = 1;
    QList<Call> m_calls;
    QList<QDBusMessage> m_held;
    QList<uint> m_closed;
};
