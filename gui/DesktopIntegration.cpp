/*
 * Links the monitor's events to the desktop: alarms, recoveries and expiry warnings become
 * notifications, and the tray shows the monitoring state and the number of faulty sites. The
 * constructor makes all the connections, and the notifier and the tray may each be null. Table
 * signals keep a set of faulty rows current a few rows at a time, and a zero-length timer then
 * brings the tray up to date once per burst.
 */
#include "DesktopIntegration.h"

#include "AlarmQuietUi.h"
#include "AlertService.h"
#include "DesktopNotifier.h"
#include "MainWindow.h"
#include "SiteTableModel.h"
#include "TrayIcon.h"
#include "events/SiteEvents.h"
#include "monitor/MonitorSession.h"
#include "sites/SiteTable.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QTimer>

DesktopIntegration::DesktopIntegration(MainWindow* window, DesktopNotifier* notifier,
                                       TrayIcon* tray, QObject* parent)
    : QObject(parent), m_window(window), m_trayUpdate(new QTimer(this)), m_notifier(notifier),
      m_tray(tray)
{
    // The window must already have its session, alert service and quiet UI, since their signals
    // are connected here.
    MonitorSession* session = window->session();
    SiteEvents* events = session->events();
    connect(events, &SiteEvents::alarmRaised, this, &DesktopIntegration::alarmRaised);
    if (m_notifier) {
        // A recovery takes the site's alarm off the screen, and so does the
        // end of monitoring; the program's notifications go when it ends;
        // "打开" brings the window.
        connect(session->events(), &SiteEvents::stateChanged, this,
                [this](const SiteStateChange& change) {
                    if (change.to != SiteHealth::Up)
                        return;
                    // The row is looked up when the signal comes, so the notification has the
                    // site's present name, and a site no longer in the table gives none.
                    if (const SiteRowRef row = m_window->session()->table()->rowById(change.site))
                        m_notifier->notifyRecovery(QString::number(change.site), row->name);
                });
        connect(events, &SiteEvents::certificateExpiring, this,
                [this](const CertificateExpiring& warning) {
                    if (const SiteRowRef row = m_window->session()->table()->rowById(warning.site))
                        m_notifier->notifyCertificate(QString::number(warning.site), row->name,
                                                      warning.daysLeft, warning.notAfter);
                });
        connect(events, &SiteEvents::domainExpiring, this, [this](const DomainExpiring& warning) {
            if (const SiteRowRef row = m_window->session()->table()->rowById(warning.site))
                m_notifier->notifyDomain(QString::number(warning.site), row->name, warning.daysLeft,
                                         warning.expiry);
        });
        connect(m_notifier, &DesktopNotifier::openRequested, this,
                &DesktopIntegration::raiseWindow);
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, m_notifier,
                &DesktopNotifier::withdrawAll);
        // Stopped, the alarms on screen no longer say how the sites are.
        connect(session, &MonitorSession::stateChanged, m_notifier, [this] {
            if (!m_window->session()->isMonitoring())
                m_notifier->withdrawAlarms();
        });
    }
    AlarmQuietUi* quietUi = window->quietUi();
    if (m_notifier) {
        // "确认报警" on a site's alarm; an alarm acknowledged anywhere leaves the screen.
        connect(m_notifier, &DesktopNotifier::acknowledgeRequested, quietUi,
                [quietUi](const QString& siteKey) {
                    bool ok = false;
                    // The key is the site's id as decimal text, the same form the notify calls
                    // pass; a key that is not a number is ignored.
                    const SiteId site = siteKey.toLongLong(&ok);
                    if (ok)
                        quietUi->acknowledge(site);
                });
        connect(quietUi->quiet(), &AlarmQuiet::acknowledged, m_notifier,
                [this](const AlarmQuiet::Acknowledgement& a) {
                    m_notifier->withdrawAlarm(QString::number(a.site));
                });
    }
    if (m_tray) {
        connect(window->alerts(), &AlertService::failureChanged, m_tray,
                &TrayIcon::setAlertFailure);
        QMenu* menu = m_tray->menu();
        QAction* acknowledge = menu->addAction(QStringLiteral("确认报警"));
        acknowledge->setObjectName(QStringLiteral("trayAcknowledge"));
        acknowledge->setToolTip(QStringLiteral("确认所有正在报警的网站"));
        connect(acknowledge, &QAction::triggered, quietUi, &AlarmQuietUi::acknowledgeAll);
        // Worked out each time the menu opens. With sites 3 and 7 ringing and 3 acknowledged, 7
        // keeps the action enabled; once both are acknowledged, or nothing rings, it is greyed.
        connect(menu, &QMenu::aboutToShow, acknowledge, [acknowledge, quietUi] {
            const AlarmQuiet* quiet = quietUi->quiet();
            bool any = false;
            for (SiteId site : quiet->ringing())
                any = any || !quiet->isAcknowledged(site);
            acknowledge->setEnabled(any);
        });
        // A mute is easily forgotten: the tray's tip says it while it lasts.
        const auto muteLine = [this, quietUi] { m_tray->setMuteLine(quietUi->muteText()); };
        connect(quietUi->quiet(), &AlarmQuiet::muteChanged, m_tray, muteLine);
        // Called once by hand because a mute may already be on, and muteChanged tells of later
        // changes.
        muteLine();
        QMenu* mute = menu->addMenu(QStringLiteral("全部静音"));
        mute->setObjectName(QStringLiteral("trayMute"));
        quietUi->fillMuteMenu(mute);
        menu->addSeparator();
        QAction* show = menu->addAction(QStringLiteral("显示主窗口"));
        show->setObjectName(QStringLiteral("trayShow"));
        connect(show, &QAction::triggered, this, &DesktopIntegration::raiseWindow);
    }

    // Many changes come in a burst (a select-all, a delete): count once after it.
    m_trayUpdate->setSingleShot(true);
    // A zero interval fires when control is back in the event loop, after the signals of the
    // current operation have all been handled.
    m_trayUpdate->setInterval(0);
    connect(m_trayUpdate, &QTimer::timeout, this, &DesktopIntegration::updateTray);
    connect(events, &SiteEvents::checkFinished, this, &DesktopIntegration::scheduleTrayUpdate);
    SiteTable* table = session->table();
    connect(table, &SiteTable::rowsChanged, this,
            [this](int first, int last, SiteTable::Fields fields) {
                // Changes to other fields cannot alter whether a row is faulty, so they cost no
                // count.
                if (!(fields & SiteTable::Field::Outcome))
                    return;
                noteRows(first, last);
                scheduleTrayUpdate();
            });
    connect(table, &SiteTable::rowsInserted, this, [this](int first, int last) {
        noteRows(first, last);
        scheduleTrayUpdate();
    });
    // This has to happen before the removal, while the row numbers still lead to the rows. The set
    // holds plain pointers, and one left behind would still be counted after its row was gone.
    connect(table, &SiteTable::rowsAboutToBeRemoved, this, [this](int first, int last) {
        const SiteTable* t = m_window->session()->table();
        for (int number = first; number <= last; ++number)
            m_faulty.remove(t->at(number).get());
    });
    connect(table, &SiteTable::rowsRemoved, this, &DesktopIntegration::scheduleTrayUpdate);
    // A reset says nothing of which rows went, so the set is built again from nothing.
    connect(table, &SiteTable::reset, this, [this] {
        recount();
        scheduleTrayUpdate();
    });
    connect(session, &MonitorSession::stateChanged, this, &DesktopIntegration::scheduleTrayUpdate);
    if (m_tray)
        connect(m_tray, &TrayIcon::raiseRequested, this, &DesktopIntegration::raiseWindow);
    // Rows loaded before this object existed sent it no signal, so the first count and the first
    // tray state are made here directly.
    recount();
    updateTray();
}

// Takes row numbers from `first` to `last`, both included, and puts each row in or out of the set
// by its latest outcome. Fault and Error both count as faulty. The set is keyed by the row itself,
// not its number, so rows that move need no correction.
void DesktopIntegration::noteRows(int first, int last)
{
    const SiteTable* table = m_window->session()->table();
    for (int number = first; number <= last; ++number) {
        const SiteRowRef row = table->at(number);
        if (!row)
            continue;
        const CheckOutcome::Kind kind = row->outcome.kind;
        if (kind == CheckOutcome::Kind::Fault || kind == CheckOutcome::Kind::Error)
            m_faulty.insert(row.get());
        else
            m_faulty.remove(row.get());
    }
}

void DesktopIntegration::recount()
{
    m_faulty.clear();
    // Row numbers start at 1; an empty table gives the range 1 to 0, and the loop does not run.
    noteRows(1, m_window->session()->table()->count());
}

void DesktopIntegration::raiseWindow()
{
    // showNormal() is kept for a minimized window, as it would also undo a maximized one; show()
    // leaves that state as it is.
    if (m_window->isMinimized())
        m_window->showNormal();
    else
        m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void DesktopIntegration::alarmRaised(const AlarmRaised& alarm)
{
    // Not heard because the operator quieted it: nothing to tell of the
    // sound, and an acknowledged site is not put on the screen again.
    if (alarm.inMaintenance ||
        (alarm.quieted && m_window->quietUi()->quiet()->isAcknowledged(alarm.site)))
        return;
    // An alarm that could not be heard still counts; the status bar, the tray
    // and the site's notification say why it was silent.
    const QString error = alarm.sounded ? QString() : alarm.soundError;
    // A sounded alarm passes an empty error, which replaces the one from an earlier failure. A
    // quieted alarm proves nothing about the sound, so the tray keeps what it had.
    if (m_tray && !alarm.quieted)
        m_tray->setSoundError(error);
    const QString told = error.isEmpty() ? QString() : MainWindow::soundFailureText(error);
    if (!told.isEmpty())
        m_window->showStatus(told);
    if (!m_notifier)
        return;
    const SiteTable* table = m_window->session()->table();
    const SiteRowRef row = table->rowById(alarm.site);
    const int number = table->numberOf(row);
    // Number 0 means the site is not in the table; leaving here keeps `row` from being
    // dereferenced below.
    if (number == 0)
        return;
    QString tip = SiteTableModel::toolTip(*row, SiteTableModel::ColStatus);
    if (!told.isEmpty())
        tip += QStringLiteral("\n") + told;
    // One notification per site, replaced by the next: the site's id is its key.
    m_notifier->notifyAlarm(QString::number(alarm.site), row->name,
                            SiteTableModel::text(*row, number, SiteTableModel::ColStatus), tip);
}

void DesktopIntegration::scheduleTrayUpdate()
{
    // A timer already running will cover this request too, so ten changed rows in one burst give
    // one update.
    if (m_tray && !m_trayUpdate->isActive())
        m_trayUpdate->start();
}

// Reads the state when the timer fires rather than when the change came, so the tray shows the
// result of the whole burst.
void DesktopIntegration::updateTray()
{
    if (!m_tray)
        return;
    m_tray->setMonitoring(m_window->session()->isMonitoring());
    m_tray->setFaultCount(faultCount());
}
