#include "ProgramWindow.h"

#include "HistoryUi.h"
#include "ProgramStyle.h"
#include "QtMessageBox.h"
#include "QtTranslations.h"
#include "SingleInstance.h"
#include "TerminationSignal.h"
#include "monitor/MonitorSession.h"
#include "sites/DataFolder.h"

#include <QApplication>
#include <QTimer>

void ProgramWindow::prepare(QApplication* app)
{
    QtTranslations::install(app);
    QtMessageBox::install();
    ProgramStyle::install();
}

ProgramWindow::ProgramWindow(const QString& siteFolder, const QString& programFolder,
                             SingleInstance* instance, TerminationSignal* termination)
    : m_window(siteFolder), m_desktop(&m_window, &m_notifier, &m_tray)
{
    m_window.session()->setAlarmSound(DataFolder::alarmSound(siteFolder, programFolder));
    QObject::connect(instance, &SingleInstance::activationRequested, &m_desktop,
                     &DesktopIntegration::raiseWindow);
    QObject::connect(termination, &TerminationSignal::received, &m_window, &QWidget::close);
    // The history file is opened once the event loop runs, after the window
    // is shown: start-up pays for a thread, the file is opened on it.
    m_history.follow(m_window.session()->events());
    m_historyUi = new HistoryUi(&m_window, &m_history);
    QTimer::singleShot(0, &m_window, [this, siteFolder] { m_history.open(siteFolder); });
}
