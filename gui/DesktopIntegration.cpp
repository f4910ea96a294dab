#include "DesktopIntegration.h"

#include "AlertService.h"
#include "DesktopNotifier.h"
#include "MainWindow.h"
#include "SiteTableModel.h"
#include "TrayIcon.h"
#include "events/SiteEvents.h"
#include "monitor/MonitorSession.h"
#include "monitor/SiteCheck.h"
#include "sites/SiteTable.h"

#include <QCoreApplication>
#include <QTimer>

DesktopIntegration::DesktopIntegration(MainWindow* window, DesktopNotifier* notifier,
                                       TrayIcon* tray, QObject* parent)
    : QObject(parent), m_window(window), m_trayUpdate(new QTimer(this)), m_notifier(notifier),
      m_tray(tray)
{
    MonitorSession* session = window->session();
    connect(session->check(), &SiteCheck::alarmRaised, this, &DesktopIntegration::alarmRaised);
    if (m_notifier) {
        // A recovery takes the site's alarm off the screen; the program's
        // notifications go when it ends; "打开" brings the window.
        connect(session->events(), &SiteEvents::stateChanged, this,
                [this](const SiteStateChange& change) {
                    if (change.to != SiteHealth::Up)
                        return;
                    if (const SiteRowRef row = m_window->session()->table()->rowById(change.site))
                        m_notifier->notifyRecovery(QString::number(quintptr(row.get()), 16),
                                                   row->name);
                });
        connect(m_notifier, &DesktopNotifier::openRequested, this,
                &DesktopIntegration::raiseWindow);
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, m_notifier,
                &DesktopNotifier::withdrawAll);
    }
    if (m_tray)
        connect(window->alerts(), &AlertService::failureChanged, m_tray,
                &TrayIcon::setAlertFailure);

    // Many changes come in a burst (a select-all, a delete): count once after it.
    m_trayUpdate->setSingleShot(true);
    m_trayUpdate->setInterval(0);
    connect(m_trayUpdate, &QTimer::timeout, this, &DesktopIntegration::updateTray);
    SiteTable* table = session->table();
    connect(table, &SiteTable::rowsChanged, this, &DesktopIntegration::scheduleTrayUpdate);
    connect(table, &SiteTable::rowsInserted, this, &DesktopIntegration::scheduleTrayUpdate);
    connect(table, &SiteTable::rowsRemoved, this, &DesktopIntegration::scheduleTrayUpdate);
    connect(table, &SiteTable::reset, this, &DesktopIntegration::scheduleTrayUpdate);
    connect(session, &MonitorSession::stateChanged, this, &DesktopIntegration::scheduleTrayUpdate);
    if (m_tray)
        connect(m_tray, &TrayIcon::raiseRequested, this, &DesktopIntegration::raiseWindow);
    updateTray();
}

int DesktopIntegration::faultCount() const
{
    const SiteTable* table = m_window->session()->table();
    int count = 0;
    for (int row = 1; row <= table->count(); ++row) {
        const CheckOutcome::Kind kind = table->at(row)->outcome.kind;
        if (kind == CheckOutcome::Kind::Fault || kind == CheckOutcome::Kind::Error)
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

void DesktopIntegration::alarmRaised(int number)
{
    if (!m_notifier)
        return;
    const SiteRowRef row = m_window->session()->table()->at(number);
    if (!row)
        return;
    // One notification per site, replaced by the next: the row's identity is its key.
    m_notifier->notifyAlarm(QString::number(quintptr(row.get()), 16), row->name,
                            SiteTableModel::text(*row, number, SiteTableModel::ColStatus),
                            SiteTableModel::toolTip(*row, SiteTableModel::ColStatus));
}

void DesktopIntegration::scheduleTrayUpdate()
{
    if (m_tray && !m_trayUpdate->isActive())
        m_trayUpdate->start();
}

void DesktopIntegration::updateTray()
{
    if (!m_tray)
        return;
    m_tray->setMonitoring(m_window->session()->isMonitoring());
    m_tray->setFaultCount(faultCount());
}
