#pragma once

#include "WindowPlacement.h"
#include "sites/SiteList.h"
#include "sites/SiteRow.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class AboutWindow;
class AddSiteWindow;
class AlertService;
class EmailAlertWindow;
class PushAlertWindow;
class ChangeWindow;
class EditSitesWindow;
class Icons;
class MonitorSession;
class SiteTableModel;
class WatchResume;
class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QProgressBar;
class QStatusBar;
class QToolBar;
class QTreeView;

// The main window (objectName "Form1"): toolbar, site table with its
// select-all box, status bar with the progress bar lying on it. Controls sit
// at places given in twips; the table and the bars grow with the window,
// whose size, place and column widths the next run takes up
// (WindowPlacement). It shows the monitoring session's state and tells the
// operator what the session's commands came to.
class SiteListMenu;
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
    QMenu* rowMenu() const { return m_rowMenu; }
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
    QAction* undoAction() const { return m_undoAction; }
    SiteListMenu* siteListMenu() const { return m_listMenu; }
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
    SiteRowRef menuRow() const { return m_menuRow.lock(); }

    // How "exit" ends the program; tests replace it.
    static ExitHandler setExitHandler(ExitHandler handler);

signals:
    // Once, when the first paint of the shown window is over (or, should the
    // desktop never let it paint, a moment after it was shown): the work that
    // the operator need not wait for before seeing the window starts here.
    void settled();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void load();
    void continueLastRun();
    void buildSettingsMenu();
    void buildControls();
    void buildToolbar();
    void buildStatusBar();
    void layoutDockedBars();
    void applyMonitorState();
    void applyTamperBusy();
    void applyProgressState();
    void selectAllClicked();
    void setButtonLook(const QString& key, const QString& image, const QString& caption);

    void deleteCommand();
    void editCommand();
    void addCommand();
    void aboutCommand();
    void buildRowActions();
    SiteRowRef targetRow() const;
    void afterDelete(const Result<void>& saved);
    // The first show and the first paint after it: what the last run watched
    // is taken up again once the window is on the screen.
    void firstShown();
    void settle();
    void showRowMenu(const QPoint& pos);
    void acceptNewBaseline(const SiteRowWeak& row, const Page& page, const QDateTime& fetched);
    static void endProgram();

    QString m_siteFolder;
    WindowPlacement m_placement;
    MonitorSession* m_session;
    WatchResume* m_resume = nullptr;
    bool m_shown = false;
    bool m_settled = false;
    QMenu* m_settingsMenu = nullptr;
    SiteListMenu* m_listMenu = nullptr;
    SiteTableModel* m_model;
    Icons* m_icons;
    QToolBar* m_toolbar = nullptr;
    QList<QAction*> m_buttons;
    QCheckBox* m_selectAllBox = nullptr;
    QTreeView* m_listView = nullptr;
    QProgressBar* m_progressBar = nullptr;
    // Whether the status bar's message leaves the progress bar room to show.
    bool m_progressRoom = true;
    QStatusBar* m_statusBar = nullptr;
    QLabel* m_supportPanel = nullptr;
    QLabel* m_noticePanel = nullptr;
    QString m_alertNotice; // the notice of a failing alert channel, while shown
    QPointer<AddSiteWindow> m_addWindow;
    QPointer<EditSitesWindow> m_editWindow;
    QPointer<AboutWindow> m_aboutWindow;
    AlertService* m_alerts;
    QPointer<EmailAlertWindow> m_emailWindow;
    QPointer<PushAlertWindow> m_pushWindow;
    QMenu* m_rowMenu = nullptr;
    QAction* m_viewChanges = nullptr;
    SiteRowWeak m_menuRow;
    // The menu is open (or an action of it is running): its actions act on m_menuRow.
    bool m_menuActive = false;
    QList<QAction*> m_rowActions;
    QAction* m_undoAction = nullptr;
    QWidget* m_undoPanel = nullptr;
    QString m_deleteMessage;
    bool m_placed = false;
    struct OpenChangeWindow
    {
        SiteRowWeak row;
        QPointer<ChangeWindow> window;
    };
    std::vector<OpenChangeWindow> m_changeWindows;
    // Once monitoring has been on, the start button reads "开始监控".
    bool m_wasOn = false;
};
