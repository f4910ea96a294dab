#include "TrayIcon.h"

#include <QIcon>
#include <QSystemTrayIcon>

TrayIcon::TrayIcon(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("TrayIcon"));
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = new QSystemTrayIcon(QIcon(QStringLiteral(":/icons/app.svg")), this);
        m_tray->setObjectName(QStringLiteral("SystemTrayIcon"));
        connect(m_tray, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger ||
                        reason == QSystemTrayIcon::DoubleClick)
                        activate();
                });
        m_tray->show();
    }
    update();
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::setMonitoring(bool on)
{
    m_monitoring = on;
    update();
}

void TrayIcon::setFaultCount(int count)
{
    m_faultCount = qMax(count, 0);
    update();
}

QString TrayIcon::toolTip() const
{
    QString text = QStringLiteral("Duvidar：") +
                   (m_monitoring ? QStringLiteral("正在监控") : QStringLiteral("未在监控"));
    if (m_faultCount > 0)
        text += QStringLiteral("，%1 个站点故障").arg(m_faultCount);
    else
        text += QStringLiteral("，没有站点故障");
    if (!m_alertFailure.isEmpty())
        text += u'\n' + m_alertFailure;
    return text;
}

void TrayIcon::setAlertFailure(const QString& failure)
{
    m_alertFailure = failure;
    update();
}

void TrayIcon::activate()
{
    emit raiseRequested();
}

void TrayIcon::update()
{
    const QString text = toolTip();
    if (text == m_shownToolTip)
        return;
    m_shownToolTip = text;
    if (m_tray)
        m_tray->setToolTip(text);
    emit stateChanged();
}
