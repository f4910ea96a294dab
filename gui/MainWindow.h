#pragma once

#include "sites/SiteRow.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

class AboutWindow;
class AddSiteWindow;
class ChangeWindow;
class EditSitesWindow;
class Icons;
class MonitorSession;
class SiteTableModel;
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
// at fixed places given in twips; only the toolbar and the status bar follow
// the window's width. It shows the monitoring session's state and tells the
// operator what the session's commands came to.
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
    // The open window showing what changed on row number `row`, if any.
    ChangeWindow* changeWindow(int row) const;
    // Opens (or raises) the window of what changed on row number `row`;
    // false, and nothing opens, when no page of that row differed.
    bool openChangeWindow(int row);
    // The site table's context menu; the row it was asked for is kept until
    // it is asked for again.
    QMenu* rowMenu() const { return m_rowMenu; }
    SiteRowRef menuRow() const { return m_menuRow.lock(); }

    // How "exit" ends the program; tests replace it.
    static ExitHandler setExitHandler(ExitHandler handler);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void load();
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
    void placeWindow(QWidget* window, int topTwips, int leftTwips);
    void showRowMenu(const QPoint& pos);
    void acceptNewBaseline(const SiteRowWeak& row, const Page& page, const QDateTime& fetched);
    static void endProgram();

    MonitorSession* m_session;
    SiteTableModel* m_model;
    Icons* m_icons;
    QToolBar* m_toolbar = nullptr;
    QList<QAction*> m_buttons;
    QCheckBox* m_check1 = nullptr;
    QTreeView* m_listView = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QStatusBar* m_statusBar = nullptr;
    QLabel* m_panelJs = nullptr;
    QLabel* m_panelJs1 = nullptr;
    QPointer<AddSiteWindow> m_addWindow;
    QPointer<EditSitesWindow> m_editWindow;
    QPointer<AboutWindow> m_aboutWindow;
    QMenu* m_rowMenu = nullptr;
    QAction* m_viewChanges = nullptr;
    SiteRowWeak m_menuRow;
    struct OpenChangeWindow
    {
        SiteRowWeak row;
        QPointer<ChangeWindow> window;
    };
    std::vector<OpenChangeWindow> m_changeWindows;
    // Once monitoring has been on, the start button reads "开始监控".
    bool m_wasOn = false;
};
