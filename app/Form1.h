#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class Dialog;
class Dialog1;
class Form2;
class Icons;
class QAction;
class QCheckBox;
class QLabel;
class QProgressBar;
class QStatusBar;
class QToolBar;
class QTreeView;
class Watchdog;

// The main window: toolbar, site table with its select-all box, status bar
// with the progress bar lying on it. Controls sit at fixed places given in
// twips; only the toolbar and the status bar follow the window's width.
class Form1 : public QWidget
{
    Q_OBJECT
public:
    using ExitHandler = std::function<void()>;

    // `programFolder` holds web.ini and 01.wav: the executable's own folder in
    // the program, a temporary one in tests.
    explicit Form1(const QString& programFolder, QWidget* parent = nullptr);
    ~Form1() override;

    Watchdog* watchdog() const { return m_watchdog; }

    // Twips to device-independent pixels at the screen's logical DPI.
    int twips(int value) const;

    // Toolbar item by index, 1 for the leftmost; separators count.
    QAction* button(int index) const;
    QAction* buttonByKey(const QString& key) const;
    // The toolbar's click handler: every command is told apart by its key.
    void ButtonClick(const QString& key);

    Dialog* addDialog() const;
    Dialog1* editDialog() const;
    Form2* aboutWindow() const;

    // How "exit" ends the program; tests replace it.
    static ExitHandler setExitHandler(ExitHandler handler);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Load();
    void buildControls();
    void buildToolbar();
    void buildStatusBar();
    void layoutDockedBars();
    void applyButtonState(const QString& key);
    void applyProgressState();
    void Check1Click();

    void deleteCommand();
    void editCommand();
    void addCommand();
    void aboutCommand();
    void placeWindow(QWidget* window, int topTwips, int leftTwips);
    static void endProgram();

    Watchdog* m_watchdog;
    Icons* m_icons;
    QToolBar* m_toolbar = nullptr;
    QList<QAction*> m_buttons;
    QCheckBox* m_check1 = nullptr;
    QTreeView* m_listView = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QStatusBar* m_statusBar = nullptr;
    QLabel* m_panelJs = nullptr;
    QLabel* m_panelJs1 = nullptr;
    QPointer<Dialog> m_dialog;
    QPointer<Dialog1> m_dialog1;
    QPointer<Form2> m_form2;
};
