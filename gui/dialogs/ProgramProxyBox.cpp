/*
 * Joins a choice of proxy kind to the address fields that two of the kinds need. The fields are
 * usable only for an HTTP or SOCKS5 proxy, and proxy() reads them only then. problem() builds on
 * proxy(), so leftovers in the disabled fields cannot block the window.
 */
#include "dialogs/ProgramProxyBox.h"

#include "dialogs/ProxyFields.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

ProgramProxyBox::ProgramProxyBox(const ProxyChoice& proxy, bool passwordKept, QWidget* parent)
    : QGroupBox(QStringLiteral("代理服务器"), parent), m_kind(new QComboBox),
      m_fields(new ProxyFields(QStringLiteral("proxy")))
{
    setObjectName(QStringLiteral("programProxyBox"));
    m_kind->setObjectName(QStringLiteral("proxyKindBox"));
    m_kind->addItem(QStringLiteral("不使用代理"), int(ProxyChoice::Kind::None));
    m_kind->addItem(QStringLiteral("使用系统代理（环境变量 http_proxy、https_proxy、no_proxy）"),
                    int(ProxyChoice::Kind::System));
    m_kind->addItem(QStringLiteral("HTTP 代理"), int(ProxyChoice::Kind::Http));
    m_kind->addItem(QStringLiteral("SOCKS5 代理"), int(ProxyChoice::Kind::Socks5));
    // Found by item data and not by position, so the items may be reordered freely.
    m_kind->setCurrentIndex(m_kind->findData(int(proxy.kind)));
    m_fields->setProxy(proxy, passwordKept);
    auto* help = new QLabel(
        QStringLiteral("检查网站时经过的代理；在“网站设置”中可让某个网站不用代理或用它自己的代理。"
                       "邮件和机器人报警不经过这里的代理。"));
    help->setWordWrap(true);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("代理："), m_kind);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_fields);
    layout->addWidget(help);
    // Run by hand for the first state, since the signal is connected only afterwards.
    showKind();
    connect(m_kind, &QComboBox::currentIndexChanged, this, &ProgramProxyBox::showKind);
}

void ProgramProxyBox::showKind()
{
    const auto kind = ProxyChoice::Kind(m_kind->currentData().toInt());
    // Disabled fields keep their text, so switching to another kind and back restores what was
    // typed.
    m_fields->setEnabled(kind == ProxyChoice::Kind::Http || kind == ProxyChoice::Kind::Socks5);
}

ProxyChoice ProgramProxyBox::proxy() const
{
    const auto kind = ProxyChoice::Kind(m_kind->currentData().toInt());
    if (kind == ProxyChoice::Kind::Http || kind == ProxyChoice::Kind::Socks5)
        return m_fields->proxy(kind);
    // For no proxy or the system's, only the kind is set; host, user and password left in the
    // fields are not passed on.
    ProxyChoice choice;
    choice.kind = kind;
    return choice;
}

QString ProgramProxyBox::problem() const
{
    return proxy().isOwn() ? m_fields->problem() : QString();
}
