#pragma once

#include "ProgramExit.h"
#include "WindowPlacement.h"
#include "sites/SiteList.h"
#include "sites/SiteRow.h"

#include <QWidget>

#include <functional>

class AboutWindow;
class AddSiteWindow;
class AlarmQuietUi;
class AlertService;
class AlertWindows;
class ChangeWindow;
class ChangeWindows;
class EditSitesWindow;
class EmailAlertWindow;
class FirstPaint;
class GroupPanel;
class OverviewOpener;
class OverviewWindow;
class SettingsBackupMenu;
class StatusPageWriter;
class Icons;
class ListUndo;
class MainStatusBar;
class MainToolbar;
class MonitorSession;
class PushAlertWindow;
class QAction;
class QCheckBox;
class QMenu;
class QTreeView;
class RowMenu;
class SettingsMenu;
class SiteCommands;
class SiteFilterBar;
class SiteFilterModel;
class HeaderSortCycle;
class SiteListMenu;
class SiteSettingsOpener;
class SiteTableModel;
class WatchResume;

// The main window (objectName "Form1"): toolbar, site table with its
// select-all box, status bar with the progress bar lying on it. Controls sit
// at places given in twips; the table and the bars grow with the window,
// whose size, place and column widths the next run takes up
// (WindowPlacement); above the table, its filter (SiteFilterBar over
// SiteFilterModel, with the header's sort, HeaderSortCycle). It builds its parts and joins them:
// the toolbar and what its keys do (MainToolbar, SiteCommands), the row menu and the window's keys
// (RowMenu, wired in buildRowMenu), the undo (ListUndo), the settings menu (SettingsMenu), the
// status bar (MainStatusBar), the secondary windows (ChangeWindows, AlertWindows,
// SiteSettingsOpener, placed by TwipsPlacement) and the first paint (FirstPaint).
class MainWindow : public QWidget
{
    Q_OBJECT
public:
    using ExitHandler = std::function<void()>;

    // `siteFolder` holds web.ini and 01.wav: the executable's own folder in
    // the program, a temporary one in tests.
    explicit MainWindow(const QString& siteFolder, QWidget* parent = nullptr);
    ~MainWindow() override;

    MonitorSession* session() const { return m_session; }
    SiteTableModel* model() const { return m_model; }
    QTreeView* listView() const { return m_listView; }
    // What the table shows of the model: the filter above it and the order
    // of a column's header click.
    SiteFilterModel* filterModel() const { return m_filterModel; }
    SiteFilterBar* filterBar() const { return m_filterBar; }
    HeaderSortCycle* sortCycle() const { return m_sortCycle; }

    // The window's parts, for whoever adds a command to them.
    MainToolbar* toolbar() const { return m_toolbar; }
    RowMenu* rowCommands() const { return m_rowMenu; }
    SettingsMenu* settingsMenu() const { return m_settingsMenu; }
    MainStatusBar* statusPanel() const { return m_status; }
    ListUndo* listUndo() const { return m_undo; }
    // The groups beside the table, shown while a group exists.
    GroupPanel* groupPanel() const { return m_groupPanel; }
    // "确认报警" and "全部静音 N 分钟", for the row menu, the tray and the notifications.
    AlarmQuietUi* quietUi() const { return m_quietUi; }
    // "备份设置…" and "恢复设置…" in the settings menu.
    SettingsBackupMenu* backupMenu() const { return m_backupMenu; }
    // "总览" (Ctrl+Shift+O): opens or raises it.
    OverviewWindow* openOverview();
    // The status page saved on demand or every N minutes.
    StatusPageWriter* statusPages() const;

    // Twips to device-independent pixels at the screen's logical DPI.
    int twips(int value) const;

    // Toolbar item by index, 1 for the leftmost; separators count.
    QAction* button(int index) const;
    QAction* buttonByKey(const QString& key) const;
    // The toolbar's click handler: every command is told apart by its key.
    void toolbarClicked(const QString& key);

    AddSiteWindow* addWindow() const;
    EditSitesWindow* editWindow() const;
    AboutWindow* aboutWindow() const;
    // Alerts off this computer and their two windows ("邮件报警", "电话报警").
    AlertService* alerts() const { return m_alerts; }
    EmailAlertWindow* emailAlertWindow() const;
    PushAlertWindow* pushAlertWindow() const;
    // The open window showing what changed on row number `row`, if any.
    ChangeWindow* changeWindow(int row) const;
    // Opens (or raises) the window of what changed on row number `row`;
    // false, and nothing opens, when no page of that row differed.
    bool openChangeWindow(int row);
    // The site table's context menu; the row it was asked for is kept until
    // it is asked for again.
    QMenu* rowMenu() const;
    // What the last run watched, taken up again once the window shows.
    WatchResume* watchResume() const { return m_resume; }
    // The settings "启动后继续上次的监控" and "登录时启动", in the row menu's "设置".
    void setResumeSetting(bool on);
    bool setAutostartSetting(bool on);

    // A line in the status bar for the operator, until the next one.
    void showStatus(const QString& text);
    // A notice that stays in the status bar's right panel (its whole text in
    // the tip) until replaced: what the operator must not miss among the
    // passing messages. An empty text gives the panel back its own words.
    void showNotice(const QString& text);
    QString noticeText() const;
    // A failing alert channel as a notice, until it gets a message through
    // (empty: the notice goes, unless another has replaced it).
    void showAlertFailure(const QString& text);
    QString statusText() const;
    static QString soundFailureText(const QString& reason);
    // The actions on one row, in the row menu and on the keyboard: the row the
    // menu was opened on, else the table's current row.
    QAction* rowAction(const QString& objectName) const;
    // "撤销" beside "已删除 N 个网站"; also Ctrl+Z.
    QAction* undoAction() const;
    SiteListMenu* siteListMenu() const;
    void undoDelete();
    // Checks the row now ("立即检查", F5).
    void checkRowNow(const SiteRowRef& row);
    void editRow(const SiteRowRef& row);
    void deleteRow(const SiteRowRef& row);
    void switchTamper(const SiteRowRef& row);
    // "网站设置…": the site's own tamper settings.
    void openSiteSettings(const SiteRowRef& row);
    // "检查设置" (Ctrl+Shift+S): "依次检查" or "同时检查".
    void openMonitorSettings();
    // Keeps a secondary window on the screen and lets Esc close it.
    void placeWindow(QWidget* window, int topTwips, int leftTwips);
    SiteRowRef menuRow() const;

    // How "exit" ends the program; tests replace it.
    static ExitHandler setExitHandler(ExitHandler handler)
    {
        return ProgramExit::setHandler(std::move(handler));
    }

signals:
    // Once, when the first paint of the shown window is over (or, should the
    // desktop never let it paint, a moment after it was shown): the work that
    // the operator need not wait for before seeing the window starts here.
    void settled();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void load();
    void continueLastRun();
    void buildControls();
    void buildListView();
    void buildToolbarCommands();
    void buildRowMenu();
    void layoutDockedBars();
    void buildGroupPanel();
    void selectAllClicked();
    void showFilterCount();
    void exitCommand();

    QString m_siteFolder;
    WindowPlacement m_placement;
    MonitorSession* m_session;
    WatchResume* m_resume = nullptr;
    SiteTableModel* m_model;
    SiteFilterModel* m_filterModel;
    Icons* m_icons;
    AlertService* m_alerts;
    MainToolbar* m_toolbar = nullptr;
    QTreeView* m_listView = nullptr;
    SiteFilterBar* m_filterBar = nullptr;
    HeaderSortCycle* m_sortCycle = nullptr;
    QCheckBox* m_selectAllBox = nullptr;
    MainStatusBar* m_status = nullptr;
    AlarmQuietUi* m_quietUi = nullptr;
    ListUndo* m_undo = nullptr;
    RowMenu* m_rowMenu = nullptr;
    SettingsMenu* m_settingsMenu = nullptr;
    SiteCommands* m_commands = nullptr;
    SiteSettingsOpener* m_siteSettings = nullptr;
    ChangeWindows* m_changes = nullptr;
    AlertWindows* m_alertWindows = nullptr;
    FirstPaint* m_firstPaint = nullptr;
    GroupPanel* m_groupPanel = nullptr;
    SettingsBackupMenu* m_backupMenu = nullptr;
    OverviewOpener* m_overview = nullptr;
    bool m_placed = false;
};
