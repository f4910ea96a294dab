#include "DesktopIntegration.h"

#include "DesktopNotifier.h"
#include "TrayIcon.h"
#include "app/Form1.h"
#include "monitor/SiteCheck.h"
#include "monitor/Watchdog.h"
#include "sites/SiteList.h"
#include "sites/SiteTableModel.h"

DesktopIntegration::DesktopIntegration(Form1* window, DesktopNotifier* notifier, TrayIcon* tray,
                                       QObject* parent)
    : QObject(parent), m_window(window), m_notifier(notifier), m_tray(tray)
{
    Watchdog* watchdog = window->watchdog();
    connect(watchdog->check(), &SiteCheck::alarmRaised, this, &DesktopIntegration::alarmRaised);

    SiteTableModel* model = watchdog->model();
    connect(model, &QAbstractItemModel::dataChanged, this, &DesktopIntegration::updateTray);
    connect(model, &QAbstractItemModel::rowsInserted, this, &DesktopIntegration::updateTray);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &DesktopIntegration::updateTray);
    connect(model, &QAbstractItemModel::modelReset, this, &DesktopIntegration::updateTray);
    // The start/stop button changes its look just before the monitoring flag
    // changes: read the flag once the command is over.
    connect(watchdog, &Watchdog::buttonChanged, this, &DesktopIntegration::updateTray,
            Qt::QueuedConnection);
    if (m_tray)
        connect(m_tray, &TrayIcon::raiseRequested, this, &DesktopIntegration::raiseWindow);
    updateTray();
}

int DesktopIntegration::faultCount() const
{
    const SiteTableModel* model = m_window->watchdog()->model();
    int count = 0;
    for (int row = 1; row <= model->SiteCount(); ++row) {
        if (model->cellInk(row, SiteTableModel::ColStatus) == CellInk::Red)
            ++count;
    }
    return count;
}

void DesktopIntegration::raiseWindow()
{
    if (m_window->isMinimized())
        m_window->showNormal();
    else
        m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void DesktopIntegration::alarmRaised()
{
    if (!m_notifier)
        return;
    // The alarm belongs to the row the check is writing to.
    const SiteRowRef row = m_window->watchdog()->sites()->CurrentItem();
    if (!row)
        return;
    const SiteRow::Cell& status = row->cells[SiteTableModel::ColStatus];
    m_notifier->notifyAlarm(QString::number(quintptr(row.get()), 16),
                            row->cells[SiteTableModel::ColName].text, status.text, status.toolTip);
}

void DesktopIntegration::updateTray()
{
    if (!m_tray)
        return;
    m_tray->setMonitoring(m_window->watchdog()->Monitoring() != 0);
    m_tray->setFaultCount(faultCount());
}
