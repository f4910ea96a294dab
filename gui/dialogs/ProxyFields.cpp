/*
 * Holds the address and login boxes of a single proxy, filled by setProxy and read back by
 * proxy(). The stored password never enters the box: a placeholder tells that there is one, and an
 * empty password means unchanged. problem() looks at the host alone, as the port box cannot hold a
 * bad number.
 */
#include "dialogs/ProxyFields.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QUrl>

ProxyFields::ProxyFields(const QString& prefix, QWidget* parent)
    : QWidget(parent), m_host(new QLineEdit), m_port(new QSpinBox), m_user(new QLineEdit),
      m_password(new QLineEdit)
{
    m_host->setObjectName(prefix + QStringLiteral("Host"));
    m_host->setPlaceholderText(QStringLiteral("如 10.1.1.8 或 proxy.example.gov.cn"));
    m_port->setObjectName(prefix + QStringLiteral("Port"));
    // Set before the value, because the default upper limit of 99 would cut 8080 down.
    m_port->setRange(1, 65535);
    m_port->setValue(8080);
    m_user->setObjectName(prefix + QStringLiteral("User"));
    m_user->setPlaceholderText(QStringLiteral("不需要认证时留空"));
    m_password->setObjectName(prefix + QStringLiteral("Password"));
    m_password->setEchoMode(QLineEdit::Password);

    auto* address = new QHBoxLayout;
    address->setContentsMargins(0, 0, 0, 0);
    address->addWidget(m_host, 1);
    address->addWidget(new QLabel(QStringLiteral("端口：")));
    address->addWidget(m_port);
    auto* form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow(QStringLiteral("代理服务器："), address);
    form->addRow(QStringLiteral("用户名："), m_user);
    form->addRow(QStringLiteral("密码："), m_password);
}

void ProxyFields::setProxy(const ProxyChoice& proxy, bool passwordKept)
{
    m_host->setText(proxy.host);
    // A port of 0 means none was chosen, so the box keeps what it shows, 8080 at first.
    if (proxy.port > 0)
        m_port->setValue(proxy.port);
    m_user->setText(proxy.user);
    // Drops a password typed earlier, so that it cannot be taken for this proxy's.
    m_password->clear();
    m_password->setPlaceholderText(passwordKept ? QStringLiteral("已保存在密钥库中，留空则不更改")
                                                : QString());
}

ProxyChoice ProxyFields::proxy(ProxyChoice::Kind kind) const
{
    ProxyChoice choice;
    choice.kind = kind;
    choice.host = m_host->text().trimmed();
    choice.port = m_port->value();
    choice.user = m_user->text().trimmed();
    // Not trimmed, unlike host and user, since blanks may be part of a password.
    choice.password = m_password->text();
    return choice;
}

QString ProxyFields::problem() const
{
    const QString host = m_host->text().trimmed();
    if (host.isEmpty())
        return QStringLiteral("请填写代理服务器的地址");
    QUrl url;
    url.setHost(host, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || host.contains(u'/') || host.contains(u':'))
        return QStringLiteral("代理服务器的地址“%1”无效：只填主机名或 IP 地址，端口填在右边")
            .arg(host);
    return {};
}
