/*
 * Keeps the monitoring state, fault count and message lines, and shows them as the tray icon's
 * tool tip. Each setter stores its value and calls update(), which composes the whole text anew
 * and passes it on only if it differs from the last one. Clicks on the icon come out as
 * `raiseRequested`.
 */
#include "TrayIcon.h"

#include "Icons.h"

#include <QMenu>
#include <QSystemTrayIcon>

TrayIcon::TrayIcon(QObject* parent) : QObject(parent), m_icon(Icons::appIcon()), m_menu(new QMenu)
{
    setObjectName(QStringLiteral("TrayIcon"));
    m_menu->setObjectName(QStringLiteral("trayMenu"));
    // Without a tray `m_tray` stays null, which update() has to test for.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = new QSystemTrayIcon(m_icon, this);
        m_tray->setObjectName(QStringLiteral("SystemTrayIcon"));
        connect(m_tray, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    // Other reasons, such as the right click that opens the menu, don't ask for
                    // the window.
                    if (reason == QSystemTrayIcon::Trigger ||
                        reason == QSystemTrayIcon::DoubleClick)
                        activate();
                });
        m_tray->setContextMenu(m_menu);
        m_tray->show();
    }
    update();
}

TrayIcon::~TrayIcon()
{
    // The tray icon goes first, as it still refers to the menu. It doesn't own the menu, which has
    // no parent either, so both are deleted here.
    delete m_tray;
    delete m_menu;
}

void TrayIcon::setMonitoring(bool on)
{
    m_monitoring = on;
    update();
}

void TrayIcon::setSoundError(const QString& error)
{
    m_soundError = error;
    update();
}

void TrayIcon::setFaultCount(int count)
{
    // A negative count is kept as 0.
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
    if (!m_soundError.isEmpty())
        text += QStringLiteral("\n无法播放报警声音：") + m_soundError;
    if (!m_alertFailure.isEmpty())
        text += u'\n' + m_alertFailure;
    if (!m_muteLine.isEmpty())
        text += u'\n' + m_muteLine;
    return text;
}

void TrayIcon::setMuteLine(const QString& line)
{
    m_muteLine = line;
    update();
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
    // `stateChanged` thus follows any change of the text, the sound, alert and mute lines
    // included, and setting the same value twice emits nothing.
    if (text == m_shownToolTip)
        return;
    m_shownToolTip = text;
    if (m_tray)
        m_tray->setToolTip(text);
    emit stateChanged();
}
