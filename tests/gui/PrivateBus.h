#pragma once

#include <QProcess>
#include <QString>

// A session bus of the test's own: a dbus-daemon child that lives as long as
// this object.
class PrivateBus
{
public:
    PrivateBus();
    ~PrivateBus();

    bool isRunning() const { return !m_address.isEmpty(); }
    // The bus's address, as for DBUS_SESSION_BUS_ADDRESS.
    const QString& address() const { return m_address; }
    QString error() const { return m_error; }

private:
    QProcess m_daemon;
    QString m_address;
    QString m_error;
};
