#pragma once

#include <QObject>
#include <QString>

class MonitorSession;
class QAction;
class QMenu;
class QWidget;
class RequestSecrets;
class SiteListMenu;
class WatchResume;

// The row menu's "设置" ("settingsMenu"): the list's import and export
// (SiteListMenu), "启动后继续上次的监控", "登录时启动" and "检查设置…"
// (Ctrl+Shift+S, heard in the whole window). A setting of the program's
// own goes here, in build().
class SettingsMenu : public QObject
{
    Q_OBJECT
public:
    SettingsMenu(MonitorSession* session, const QString& siteFolder, QMenu* menu, QWidget* window);

    QMenu* menu() const { return m_menu; }
    SiteListMenu* listMenu() const { return m_listMenu; }
    // What the last run watched; given once the window has loaded the list.
    void setResume(WatchResume* resume) { m_resume = resume; }
    // Where the program's proxy keeps its password, for "检查设置…".
    void setRequestSecrets(RequestSecrets* secrets) { m_requestSecrets = secrets; }

    void setResumeSetting(bool on);
    bool setAutostartSetting(bool on);
    void openMonitorSettings();

private:
    void build(QWidget* window);

    MonitorSession* m_session;
    QString m_siteFolder;
    QMenu* m_menu;
    QWidget* m_window;
    SiteListMenu* m_listMenu = nullptr;
    WatchResume* m_resume = nullptr;
    RequestSecrets* m_requestSecrets = nullptr;
};
