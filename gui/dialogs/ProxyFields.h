#pragma once

#include "fetch/ProxyChoice.h"

#include <QWidget>

class QLineEdit;
class QSpinBox;

// The fields of a proxy of the operator's own: host, port, and an optional
// user name and password. A password already kept in the secret store is
// never shown: its box stays empty, says so, and left empty keeps it. The
// boxes carry the given prefix before "Host", "Port", "User", "Password".
class ProxyFields : public QWidget
{
    Q_OBJECT
public:
    explicit ProxyFields(const QString& prefix, QWidget* parent = nullptr);

    // `passwordKept`: a password for this proxy is in the secret store.
    void setProxy(const ProxyChoice& proxy, bool passwordKept);
    // Host, port and user as shown, of `kind`; the password as typed (empty: unchanged).
    ProxyChoice proxy(ProxyChoice::Kind kind) const;
    // What keeps the proxy from being used, in the operator's words; empty when nothing.
    QString problem() const;

private:
    QLineEdit* m_host;
    QSpinBox* m_port;
    QLineEdit* m_user;
    QLineEdit* m_password;
};
