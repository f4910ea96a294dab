/*
 * Fills a settings menu and carries out what its entries ask. build() runs once, from the
 * constructor, while the WatchResume and RequestSecrets pointers may be given later, so the code
 * here copes with either being null. The check marks are set anew each time the menu is about to
 * show, and a click writes the setting through at once.
 */
#include "SettingsMenu.h"

#include "AutostartEntry.h"
#include "MessageBox.h"
#include "SiteListMenu.h"
#include "TwipsPlacement.h"
#include "dialogs/MonitorSettingsWindow.h"
#include "monitor/MonitorSession.h"
#include "monitor/WatchResume.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QMenu>
#include <QWidget>

SettingsMenu::SettingsMenu(MonitorSession* session, const QString& siteFolder, QMenu* menu,
                           QWidget* window)
    : QObject(window), m_session(session), m_siteFolder(siteFolder), m_menu(menu), m_window(window)
{
    m_menu->setObjectName(QStringLiteral("settingsMenu"));
    build(window);
}

void SettingsMenu::build(QWidget* window)
{
    m_listMenu = new SiteListMenu(m_session->sites(), m_menu, window);
    m_menu->addSeparator();
    QAction* resume = m_menu->addAction(QStringLiteral("启动后继续上次的监控"));
    resume->setObjectName(QStringLiteral("resumeSetting"));
    resume->setCheckable(true);
    // triggered() comes from the user's click and not from setChecked(), so refreshing the marks
    // below does not write the settings back.
    connect(resume, &QAction::triggered, this, &SettingsMenu::setResumeSetting);
    QAction* autostart = m_menu->addAction(QStringLiteral("登录时启动"));
    autostart->setObjectName(QStringLiteral("autostartSetting"));
    autostart->setCheckable(true);
    connect(autostart, &QAction::triggered, this, &SettingsMenu::setAutostartSetting);
    // A window key as well, so that it works wherever the focus is in the window.
    QAction* checkMode = m_menu->addAction(QStringLiteral("检查设置…"));
    checkMode->setObjectName(QStringLiteral("monitorSettingsAction"));
    checkMode->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    // This context hears the key only within widgets that hold the action, which is why it is
    // added to the window too.
    checkMode->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    window->addAction(checkMode);
    connect(checkMode, &QAction::triggered, this, &SettingsMenu::openMonitorSettings);
    // Both shown as they stand on disk: another copy may have changed them.
    connect(m_menu, &QMenu::aboutToShow, this, [this, resume, autostart] {
        // Until setResume() has been called the entry shows unticked.
        resume->setChecked(m_resume && m_resume->resumeEnabled());
        autostart->setChecked(AutostartEntry::exists());
    });
}

void SettingsMenu::openMonitorSettings()
{
    // A new window is made on each call and not remembered here; closing it frees it.
    auto* window = new MonitorSettingsWindow(
        m_session, QDir(m_siteFolder).filePath(QLatin1String(WatchResume::kSettingsFileName)));
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (m_requestSecrets)
        window->showProxy(m_requestSecrets);
    TwipsPlacement::place(m_window, window, 900, 900);
}

void SettingsMenu::setResumeSetting(bool on)
{
    if (m_resume)
        m_resume->setResumeEnabled(on);
}

bool SettingsMenu::setAutostartSetting(bool on)
{
    const Result<void> done =
        on ? AutostartEntry::install(QCoreApplication::applicationFilePath(), m_siteFolder)
           : AutostartEntry::remove();
    // The click has already flipped the mark by now. After a failure it is put right the next time
    // the menu opens, from whether the entry exists.
    if (!done)
        MessageBox::show(QStringLiteral("无法更改登录时启动：%1").arg(done.error().text));
    return done.ok();
}
