/*
 * Carries out the commands on sites and turns their results into messages. Starting, checking and
 * the tamper switch are passed to the session, which answers with a code that picks the message
 * box, if there is one. What a deletion returns goes straight to ListUndo. The add, edit and about
 * windows are made when first asked for and held by QPointer, so a window that was closed reads as
 * null and is made anew.
 */
#include "SiteCommands.h"

#include "ListUndo.h"
#include "MainStatusBar.h"
#include "MessageBox.h"
#include "TwipsPlacement.h"
#include "dialogs/AboutWindow.h"
#include "dialogs/AddSiteWindow.h"
#include "dialogs/EditSitesWindow.h"
#include "monitor/MonitorCycle.h"
#include "monitor/MonitorSession.h"
#include "monitor/TamperSwitch.h"
#include "sites/SiteList.h"

SiteCommands::SiteCommands(MonitorSession* session, MainStatusBar* status, ListUndo* undo,
                           QWidget* main)
    : QObject(main), m_session(session), m_status(status), m_undo(undo), m_main(main)
{
}

// A window closed earlier has deleted itself and its pointer is null, so deleting it again does
// nothing.
SiteCommands::~SiteCommands()
{
    // The windows have no owner.
    delete m_addWindow;
    delete m_editWindow;
    delete m_aboutWindow;
}

void SiteCommands::startStop()
{
    if (m_session->cycle()->startStopCommand() == MonitorCycle::StartStop::NothingTicked)
        MessageBox::show(QStringLiteral("请选择网站后再开始激活监测！"));
}

void SiteCommands::switchTamperOfTicked()
{
    switch (m_session->tamper()->tamperCommand()) {
    case TamperSwitch::Command::MonitoringOff:
        MessageBox::show(QStringLiteral("激活挂马检测前，必须先激活监测状态！"));
        break;
    case TamperSwitch::Command::NothingTicked:
        MessageBox::show(QStringLiteral("请选择你需要挂马监测网站！"));
        break;
    case TamperSwitch::Command::PortRefused:
        MessageBox::show(QStringLiteral("端口检查不能开启挂马检测"));
        break;
    case TamperSwitch::Command::Done:
        break;
    }
}

void SiteCommands::add()
{
    // While the window is open it is reused, and the connection below is made once per window; a
    // second one would tell each added site twice.
    if (!m_addWindow) {
        m_addWindow = new AddSiteWindow(m_session->sites());
        m_addWindow->setAttribute(Qt::WA_DeleteOnClose);
        // With "连续输入网站" the window stays as it was: the status bar tells that it went in.
        connect(m_addWindow, &AddSiteWindow::siteAdded, this, [this](const QString& name) {
            m_status->showStatus(QStringLiteral("已增加网站“%1”，共 %2 个网站")
                                     .arg(name)
                                     .arg(m_session->sites()->siteCount()));
        });
    }
    TwipsPlacement::place(m_main, m_addWindow, 1800, 1200);
}

void SiteCommands::editTicked()
{
    // 0 means that no row is ticked. The number serves only as this test and is not handed to the
    // window.
    const int found = m_session->firstTickedToEdit();
    if (found == 0) {
        MessageBox::show(QStringLiteral("请选择需要编辑的网站！"));
        return;
    }
    if (!m_editWindow) {
        m_editWindow = new EditSitesWindow(m_session->sites());
        m_editWindow->setAttribute(Qt::WA_DeleteOnClose);
    }
    TwipsPlacement::place(m_main, m_editWindow, 1800, 1200);
}

void SiteCommands::deleteTicked()
{
    m_undo->afterDelete(m_session->deleteTicked());
}

void SiteCommands::about()
{
    if (!m_aboutWindow) {
        m_aboutWindow = new AboutWindow();
        m_aboutWindow->setAttribute(Qt::WA_DeleteOnClose);
    }
    TwipsPlacement::place(m_main, m_aboutWindow, 1500, 1500);
}

void SiteCommands::checkRowNow(const SiteRowRef& row)
{
    m_session->cycle()->checkNow(row);
}

void SiteCommands::editRow(const SiteRowRef& row)
{
    // Unlike editTicked(), which keeps an open window, this one must show the given row, so a new
    // window takes the old one's place. With WA_DeleteOnClose, close() leaves the deletion to the
    // event loop, and the pointer can be set anew at once.
    if (m_editWindow)
        m_editWindow->close();
    m_editWindow = new EditSitesWindow(m_session->sites(), row);
    m_editWindow->setAttribute(Qt::WA_DeleteOnClose);
    TwipsPlacement::place(m_main, m_editWindow, 1800, 1200);
}

void SiteCommands::deleteRow(const SiteRowRef& row)
{
    // Same path as deleteTicked(): whatever removeRow() returns is handed to the undo.
    m_undo->afterDelete(m_session->sites()->removeRow(row));
}

void SiteCommands::switchTamper(const SiteRowRef& row)
{
    if (m_session->tamperBusy())
        return; // as the toolbar's button, which is disabled meanwhile
    switch (m_session->tamper()->tamperRow(row)) {
    case TamperSwitch::Command::MonitoringOff:
        MessageBox::show(QStringLiteral("激活挂马检测前，必须先激活监测状态！"));
        break;
    case TamperSwitch::Command::PortRefused:
        MessageBox::show(QStringLiteral("端口检查不能开启挂马检测"));
        break;
    // The command names its row and does not go by ticks, so this answer needs no message here.
    case TamperSwitch::Command::NothingTicked:
    case TamperSwitch::Command::Done:
        break;
    }
}

// The three getters are defined here because reading a QPointer casts from QObject and needs the
// full class, which the header only declares. They return null while the window is not open.
AddSiteWindow* SiteCommands::addWindow() const
{
    return m_addWindow;
}

EditSitesWindow* SiteCommands::editWindow() const
{
    return m_editWindow;
}

AboutWindow* SiteCommands::aboutWindow() const
{
    return m_aboutWindow;
}

void SiteCommands::closeAll()
{
    // The three pointers have different types, so each is cast to QWidget* to share one list.
    for (QWidget* w : {static_cast<QWidget*>(m_addWindow), static_cast<QWidget*>(m_editWindow),
                       static_cast<QWidget*>(m_aboutWindow)}) {
        // Null stands for a window that was not opened or has gone already.
        if (w)
            w->close();
    }
}
