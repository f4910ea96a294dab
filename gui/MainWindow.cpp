/*
 * Assembles the main window, lays out its parts and connects them to the monitoring session.
 * Toolbar buttons, menu items and keys end in helper objects that work on the session, whose
 * signals come back to the toolbar and the status bar. Many of the methods merely pass a call on
 * to the helper that does the work. The order of construction matters: the controls are built, the
 * list is loaded into them, the saved placement is applied over the defaults, and the last run is
 * continued after the first paint has settled. Both ways out save the placement and wait for
 * pending writes.
 */
#include "MainWindow.h"

#include "AlarmQuietUi.h"
#include "AlertService.h"
#include "AlertWindows.h"
#include "ChangeWindows.h"
#include "ControlPalette.h"
#include "FirstPaint.h"
#include "GroupPanel.h"
#include "HeaderSortCycle.h"
#include "Icons.h"
#include "ListUndo.h"
#include "LoadNotices.h"
#include "MainStatusBar.h"
#include "MainToolbar.h"
#include "MessageBox.h"
#include "OsErrorText.h"
#include "OverviewOpener.h"
#include "ProgramExit.h"
#include "RowMenu.h"
#include "ScreenFit.h"
#include "SettingsBackupMenu.h"
#include "SettingsMenu.h"
#include "SiteCellDelegate.h"
#include "SiteCommands.h"
#include "SiteFilterBar.h"
#include "SiteFilterModel.h"
#include "SiteListMenu.h"
#include "SiteSettingsOpener.h"
#include "SiteTableModel.h"
#include "Twips.h"
#include "TwipsPlacement.h"
#include "UiFont.h"
#include "UserGuide.h"
#include "alerts/AlertCenter.h"
#include "fetch/PageFetcher.h"
#include "monitor/MonitorCycle.h"
#include "monitor/MonitorSession.h"
#include "monitor/TamperArchive.h"
#include "monitor/WatchResume.h"
#include "sites/DataFolder.h"
#include "sites/SiteGroups.h"
#include "sites/SiteList.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QMenu>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>

namespace {
// The client area and the controls, in twips.
constexpr int kClientWidth = 10740;
constexpr int kClientHeight = 5760;
constexpr int kOpenLeft = 2805;
constexpr int kOpenTop = 3690;
constexpr int kToolbarHeight = 795;
// The filter's row lies where the table began; the table and its
// select-all box start below it, the table as much shorter.
constexpr int kFilterTop = 825;
constexpr int kFilterHeight = 330;
constexpr int kFilterRoom = 360;
constexpr int kListLeft = 30;
// The filter's row moves the table's top from 825 to 1185 and takes the same 360 from its height,
// 4590 to 4230, so its lower edge stays at 5415.
constexpr int kListTop = 825 + kFilterRoom;
constexpr int kListWidth = 10680;
constexpr int kListHeight = 4590 - kFilterRoom;
// Fifteen twips below the table's top edge, which puts the box over the table's header.
constexpr int kSelectAllTop = 840 + kFilterRoom;
// The groups' list left of the table, while a group exists.
constexpr int kGroupsWidth = 2400;
constexpr int kGroupsGap = 60;
} // namespace

// The table model, the groups and the alert service are reached through m_session, so the session
// has to be initialised before them. Members are initialised in the order of their declaration in
// the class, whatever the order written here.
MainWindow::MainWindow(const QString& siteFolder, QWidget* parent)
    : QWidget(parent), m_siteFolder(siteFolder),
      m_placement(QDir(siteFolder).filePath(QStringLiteral("duvidar.ini"))),
      m_session(new MonitorSession(siteFolder, this)),
      m_model(new SiteTableModel(m_session->table(), this)),
      m_filterModel(new SiteFilterModel(m_model, this)), m_icons(new Icons(this)),
      m_alerts(new AlertService(m_session, siteFolder, this))
{
    setObjectName(QStringLiteral("Form1"));
    // The list is read while the window is built.
    m_session->sites()->startLoading();
    buildControls();
    // Needs the list view, the status bar and the settings opener made by buildControls().
    load();
    // Comes after load(), which gives the header its sections and their default widths; restored
    // earlier, the saved widths would be overwritten.
    m_placement.restore(this, m_listView->header());
    m_resume = new WatchResume(m_session, siteFolder, this);
    // The menu was built in buildControls(), before m_resume existed, so it is handed over now.
    m_settingsMenu->setResume(m_resume);
    m_filterModel->followGroups(m_session->groups(), m_session->sites()->settings());
    connect(m_alerts, &AlertService::failureChanged, m_status, &MainStatusBar::showAlertFailure);
    connect(m_resume, &WatchResume::writeFailed, this, [this](const Error& error) {
        showStatus(QStringLiteral("无法保存设置文件 %1，它保留原来的内容：%2")
                       .arg(QLatin1String(WatchResume::kSettingsFileName),
                            OsErrorText::describe(error.kind, error.text)));
    });
    m_firstPaint = new FirstPaint(this);
    connect(m_firstPaint, &FirstPaint::settled, this, &MainWindow::settled);
    // Slots run in the order they were connected, so the window's own settled signal goes out
    // before the last run is continued.
    connect(m_firstPaint, &FirstPaint::settled, this, &MainWindow::continueLastRun);
}

// Child objects would otherwise be deleted by the base class in its own order. Deleting these
// three here takes them off the parent's list, so they are not deleted twice.
MainWindow::~MainWindow()
{
    // The secondary windows go with the main window, before the session they show.
    delete m_commands;
    delete m_alertWindows;
    delete m_changes;
}

int MainWindow::twips(int value) const
{
    return Twips::toPixels(this, value);
}

void MainWindow::buildControls()
{
    setWindowTitle(QString());
    setWindowIcon(Icons::appIcon());
    setFont(UiFont::songTi(10.5));
    QPalette pal = palette();
    // The system colour of inactive window borders, and red text.
    pal.setColor(QPalette::Window, QColor(0xf4, 0xf7, 0xfc));
    // Child widgets inherit these colours unless they set their own, which is why the toolbar, the
    // table and the status bar are given ControlPalette::system().
    pal.setColor(QPalette::WindowText, QColor(255, 0, 0));
    setPalette(pal);
    setAutoFillBackground(true);

    m_toolbar = new MainToolbar(m_icons, this);
    buildListView();

    m_selectAllBox = new QCheckBox(this);
    m_selectAllBox->setObjectName(QStringLiteral("Check1"));
    m_selectAllBox->setGeometry(twips(90), twips(kSelectAllTop), twips(210), twips(180));
    m_selectAllBox->setToolTip(QStringLiteral("全选"));
    // The box and the table are siblings; without this the table could cover it.
    m_selectAllBox->raise();
    // clicked() comes from the operator and not from setChecked(), so setting the box in code does
    // not tick any rows by itself.
    connect(m_selectAllBox, &QCheckBox::clicked, this, &MainWindow::selectAllClicked);

    m_filterBar = new SiteFilterBar(m_filterModel, this);
    m_status = new MainStatusBar(m_session, this);
    connect(m_filterBar, &SiteFilterBar::shownChanged, this, &MainWindow::showFilterCount);
    // The count shows the rows passing the filter and the total, and the total changes with the
    // model even when the filter does not.
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_model, signal, this, &MainWindow::showFilterCount);
    connect(m_model, &QAbstractItemModel::modelReset, this, &MainWindow::showFilterCount);
    m_quietUi = new AlarmQuietUi(m_alerts->center()->quiet(), m_session, m_model, m_status, this);
    m_undo = new ListUndo(m_session->sites(), m_status, this);
    // Uses the list view and m_undo, so it has to follow both.
    buildGroupPanel();
    m_commands = new SiteCommands(m_session, m_status, m_undo, this);
    m_siteSettings = new SiteSettingsOpener(m_session, m_alerts, m_undo, m_siteFolder, this);
    m_changes = new ChangeWindows(m_session, this);
    m_alertWindows = new AlertWindows(m_alerts, this);
    buildToolbarCommands();
    // Stays after the helpers above: it asks m_undo, m_quietUi and m_siteSettings for objects
    // while it builds, besides using others later in its lambdas.
    buildRowMenu();

    connect(m_session, &MonitorSession::stateChanged, this,
            [this] { m_toolbar->showMonitorState(m_session->state()); });
    connect(m_session, &MonitorSession::tamperBusyChanged, this,
            [this] { m_toolbar->setTamperEnabled(!m_session->tamperBusy()); });
    connect(m_session->cycle(), &MonitorCycle::passOverran, this, [this](qint64 passMs) {
        // Milliseconds become seconds with one decimal, 12345 giving 12.3. %1 stands twice in the
        // text, and the one argument fills both places.
        const QString seconds = QString::number(double(passMs) / 1000.0, 'f', 1);
        showStatus(
            QStringLiteral(u"依次检查一轮所有勾选的网站用了 %1 秒，长于 %2 秒的检查间隔，"
                           u"每个网站约每 %1 秒才检查一次；可在“检查设置”中改为“同时检查”")
                .arg(seconds,
                     QString::number(double(m_session->passTimer()->interval()) / 1000.0, 'f', 1)));
    });

    // The client area, not the frame, goes to the opening place: the frame's
    // size is the window manager's business.
    setGeometry(twips(kOpenLeft), twips(kOpenTop), twips(kClientWidth), twips(kClientHeight));
    // A window not yet shown gets its resize event when it is shown, so the parts are placed here
    // for the size just set.
    layoutDockedBars();
}

void MainWindow::buildListView()
{
    m_listView = new QTreeView(this);
    m_listView->setObjectName(QStringLiteral("ListView1"));
    m_listView->setFont(UiFont::songTi(9));
    m_listView->setGeometry(twips(kListLeft), twips(kListTop), twips(kListWidth),
                            twips(kListHeight));
    m_listView->setRootIsDecorated(false);
    // Lets the view measure one row and take its height for the rest, which spares work on a long
    // list; the delegate therefore has to keep the rows equally high.
    m_listView->setUniformRowHeights(true);
    m_listView->setItemsExpandable(false);
    m_listView->setAllColumnsShowFocus(true);
    m_listView->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows at once for "网站设置…"; the ticks stay what the toolbar acts on.
    m_listView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view's own sorting stays off; the header and the filter model are handed to
    // HeaderSortCycle below instead.
    m_listView->setSortingEnabled(false);
    // A view does not take ownership of its delegate, so the parent given here is what frees it.
    m_listView->setItemDelegate(new SiteCellDelegate(m_listView));
    m_listView->header()->setSectionsMovable(false);
    // Otherwise the last column would be stretched over the free space and lose the width set for
    // it.
    m_listView->header()->setStretchLastSection(false);
    m_listView->setPalette(ControlPalette::system());
    m_sortCycle = new HeaderSortCycle(m_listView->header(), m_filterModel);
    m_listView->setContextMenuPolicy(Qt::CustomContextMenu);
    // m_rowMenu does not exist yet at this point; the lambda reads it when a menu is asked for, by
    // which time buildRowMenu() has run.
    connect(m_listView, &QTreeView::customContextMenuRequested, this,
            [this](const QPoint& pos) { m_rowMenu->popup(pos); });
    connect(m_listView, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        // The index belongs to the filter model, whose rows can differ from the table's, so the
        // site's number is taken through numberAt() and not from index.row().
        if (index.isValid() && index.column() == SiteTableModel::ColTamper)
            openChangeWindow(RowMenu::numberAt(index));
    });
}

// Each toolbar key's command; the buttons themselves are MainToolbar's table.
void MainWindow::buildToolbarCommands()
{
    // The toolbar runs this ahead of the command of whichever key was pressed.
    m_toolbar->setBeforeEach([this] { m_session->beginCommand(); });
    // The key has to match one in the toolbar's table; a misspelt one would be stored without
    // complaint, but no button would run it.
    const auto on = [this](const char* key, MainToolbar::Command command) {
        m_toolbar->onClick(QString::fromUtf8(key), std::move(command));
    };
    on("ks", [this] { m_commands->startStop(); });
    on("gm", [this] { m_commands->switchTamperOfTicked(); });
    on("email", [this] { m_alertWindows->openEmail(); });
    on("photo", [this] { m_alertWindows->openPush(); });
    on("add", [this] { m_commands->add(); });
    on("edit", [this] { m_commands->editTicked(); });
    on("del", [this] { m_commands->deleteTicked(); });
    on("help", [] { UserGuide::open(); });
    on("me", [this] { m_commands->about(); });
    on("exit", [this] { exitCommand(); });
}

// The row menu's items and the window's keys, in menu order within each part.
void MainWindow::buildRowMenu()
{
    m_rowMenu = new RowMenu(m_session->table(), m_listView, this);
    using Part = RowMenu::Part;
    // The row may be null, so the conditions passed below test it before reading anything from it.
    const auto anyRow = [](const SiteRowRef& row) { return row != nullptr; };

    m_rowMenu->addRowAction(
        Part::Changes, "viewChanges", QStringLiteral("查看页面变化…"), {},
        // The row may have moved since the menu opened.
        [this](const SiteRowRef& row) { openChangeWindow(m_session->table()->numberOf(row)); },
        [](const SiteRowRef& row) { return row && row->evidence.hasChange(); });

    m_rowMenu->addRowAction(
        Part::Rows, "checkNow", QStringLiteral("立即检查"), QKeySequence(Qt::Key_F5),
        [this](const SiteRowRef& row) { m_commands->checkRowNow(row); }, anyRow);
    m_rowMenu->addRowAction(
        Part::Rows, "editRow", QStringLiteral("编辑…"), {},
        [this](const SiteRowRef& row) { m_commands->editRow(row); }, anyRow);
    m_rowMenu->addRowAction(
        Part::Rows, "deleteRow", QStringLiteral("删除"), QKeySequence(QKeySequence::Delete),
        [this](const SiteRowRef& row) { m_commands->deleteRow(row); }, anyRow);
    m_rowMenu->addRowAction(
        Part::Rows, "tamperRow", QStringLiteral("挂马检测 开/关"), {},
        [this](const SiteRowRef& row) { m_commands->switchTamper(row); }, anyRow);
    // On several selected rows, the settings ticked go to all of them.
    m_rowMenu->addRowsAction(Part::Rows, "siteSettings", QStringLiteral("网站设置…"), {},
                             [this](const std::vector<SiteRowRef>& rows) {
                                 // One selected row opens the window for a single site; with more,
                                 // the target row goes along with the selection.
                                 if (rows.size() == 1)
                                     openSiteSettings(rows.front());
                                 else
                                     m_siteSettings->openMany(rows, m_rowMenu->targetRow());
                             });
    m_rowMenu->addRowsAction(
        Part::Rows, "moveToGroup", QStringLiteral("移到分组…"), {},
        [this](const std::vector<SiteRowRef>& rows) { m_groupPanel->popupMoveMenu(rows); }, anyRow);
    // Offered while the site's alarm is ringing and has not been acknowledged, so the item has no
    // effect to offer a second time.
    m_rowMenu->addRowAction(
        Part::Rows, "acknowledgeRow", QStringLiteral("确认报警"), {},
        [this](const SiteRowRef& row) { m_quietUi->acknowledge(row->id); },
        [this](const SiteRowRef& row) {
            const AlarmQuiet* quiet = m_quietUi->quiet();
            return row && quiet->isRinging(row->id) && !quiet->isAcknowledged(row->id);
        });

    m_rowMenu->addWindowKey("tickRow", QStringLiteral("勾选/取消勾选"), QKeySequence(Qt::Key_Space),
                            [this] {
                                // Space acts on the current row alone, even when several are
                                // selected. The number is 0 when there is no current row, as in an
                                // empty list.
                                const int number = RowMenu::numberAt(m_listView->currentIndex());
                                if (number == 0)
                                    return;
                                SiteTable* table = m_session->table();
                                table->setChecked(number, !table->isChecked(number));
                            });
    m_rowMenu->addWindowKey("tickAll", QStringLiteral("全部勾选"),
                            QKeySequence(Qt::CTRL | Qt::Key_A), [this] {
                                // Sets the box and then calls the handler by hand, because
                                // setChecked() does not emit clicked(). The value is fixed, so
                                // pressing the keys again ticks everything once more and does not
                                // untick.
                                m_selectAllBox->setChecked(true);
                                selectAllClicked();
                            });
    m_rowMenu->addWindowKey("addSite", QStringLiteral("增加网站…"),
                            QKeySequence(Qt::CTRL | Qt::Key_N), [this] { m_commands->add(); });
    m_rowMenu->addWindowKey("findSites", QStringLiteral("查找网站"),
                            QKeySequence(QKeySequence::Find), [this] { m_filterBar->focusText(); });
    // The action belongs to ListUndo, which changes it as the undo comes and goes; the menu just
    // shows it.
    m_rowMenu->addWindowKey(m_undo->action());
    m_rowMenu->addWindowKey("help", QStringLiteral("帮助"), QKeySequence(Qt::Key_F1),
                            [] { UserGuide::open(); });
    m_rowMenu->addWindowKey("overview", QStringLiteral("总览…"),
                            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O),
                            [this] { openOverview(); });

    m_quietUi->fillMuteMenu(m_rowMenu->addSubmenu(QStringLiteral("全部静音")));
    m_settingsMenu = new SettingsMenu(m_session, m_siteFolder,
                                      m_rowMenu->addSubmenu(QStringLiteral("设置")), this);
    // The same object is shared with m_siteSettings, and load() fills it later through
    // loadRequestSecrets().
    m_settingsMenu->setRequestSecrets(m_siteSettings->requestSecrets());
    connect(m_settingsMenu->listMenu(), &SiteListMenu::told, this, &MainWindow::showStatus);
    // An import made in this menu changes what the undo would take back, so the undo action is
    // brought up to date.
    connect(m_settingsMenu->listMenu(), &SiteListMenu::undoChanged, m_undo, &ListUndo::refresh);
    // Adds to the menu of m_settingsMenu, which therefore has to be built first.
    m_backupMenu =
        new SettingsBackupMenu(m_session, m_alerts, m_siteFolder, m_settingsMenu->menu(), this);
    connect(m_backupMenu, &SettingsBackupMenu::told, this, &MainWindow::showStatus);
    connect(m_backupMenu, &SettingsBackupMenu::restored, m_undo, &ListUndo::refresh);

    m_overview = new OverviewOpener(m_session, m_model, m_siteFolder, this);
}

OverviewWindow* MainWindow::openOverview()
{
    return m_overview->open();
}

StatusPageWriter* MainWindow::statusPages() const
{
    return m_overview->statusPages();
}

// The name is the one given to the item in buildRowMenu(), such as "checkNow".
QAction* MainWindow::rowAction(const QString& objectName) const
{
    return m_rowMenu->action(objectName);
}

QMenu* MainWindow::rowMenu() const
{
    return m_rowMenu->menu();
}

SiteRowRef MainWindow::menuRow() const
{
    return m_rowMenu->menuRow();
}

QAction* MainWindow::undoAction() const
{
    return m_undo->action();
}

SiteListMenu* MainWindow::siteListMenu() const
{
    return m_settingsMenu->listMenu();
}

// Also the slot for the `told` signals of the list menu, the backup menu and the group panel, so
// their messages share the one status line.
void MainWindow::showStatus(const QString& text)
{
    m_status->showStatus(text);
}

void MainWindow::showNotice(const QString& text)
{
    m_status->showNotice(text);
}

QString MainWindow::noticeText() const
{
    return m_status->noticeText();
}

void MainWindow::showAlertFailure(const QString& text)
{
    m_status->showAlertFailure(text);
}

QString MainWindow::statusText() const
{
    return m_status->statusText();
}

QString MainWindow::soundFailureText(const QString& reason)
{
    return QStringLiteral("无法播放报警声音：") + reason;
}

void MainWindow::checkRowNow(const SiteRowRef& row)
{
    m_commands->checkRowNow(row);
}

void MainWindow::editRow(const SiteRowRef& row)
{
    m_commands->editRow(row);
}

void MainWindow::deleteRow(const SiteRowRef& row)
{
    m_commands->deleteRow(row);
}

void MainWindow::switchTamper(const SiteRowRef& row)
{
    m_commands->switchTamper(row);
}

void MainWindow::openSiteSettings(const SiteRowRef& row)
{
    m_siteSettings->open(row);
}

// Takes back whatever the undo holds at that moment, which can be an import or a move between
// groups as well as a delete.
void MainWindow::undoDelete()
{
    m_undo->undo();
}

void MainWindow::buildGroupPanel()
{
    m_groupPanel = new GroupPanel(m_session->groups(), m_session->table(), m_listView, this);
    m_groupPanel->setVisible(m_groupPanel->wanted());
    // Passed as a function and not as a list, so the choices are read from the alert service when
    // the panel asks for them.
    m_groupPanel->setChannels([this] { return m_alerts->channelChoices(); });
    m_undo->setGroups(m_session->groups());
    // Gives a move between groups the same way back as a delete.
    connect(m_groupPanel, &GroupPanel::moved, m_undo, &ListUndo::afterGroupMove);
    connect(m_groupPanel, &GroupPanel::told, this, &MainWindow::showStatus);
    connect(m_groupPanel, &GroupPanel::wantedChanged, this, &MainWindow::layoutDockedBars);
}

// Runs from buildControls(), on every resize and when the groups' list is wanted or no longer
// wanted. The toolbar, filter bar, table, select-all box and status bar have to exist by then; the
// group panel alone is tested for null.
void MainWindow::layoutDockedBars()
{
    m_toolbar->bar()->setGeometry(0, 0, width(), twips(kToolbarHeight));
    m_filterBar->layout(QRect(twips(kListLeft), twips(kFilterTop),
                              qMax(0, width() - 2 * twips(kListLeft)), twips(kFilterHeight)));
    // The table keeps its place in twips and takes what the window has more
    // (or less) than its opening size; the groups, when there are any, take
    // their room from its left.
    const QSize grown = size() - QSize(twips(kClientWidth), twips(kClientHeight));
    // In a window 1000 twips wider and 500 taller than at opening, the table gets 11680 by 4730.
    // Both sizes stop at zero, since a very small window would make them negative.
    const int height = qMax(0, twips(kListHeight) + grown.height());
    int left = twips(kListLeft);
    int width = qMax(0, twips(kListWidth) + grown.width());
    if (m_groupPanel && m_groupPanel->wanted()) {
        m_groupPanel->setGeometry(left, twips(kListTop), twips(kGroupsWidth), height);
        // The groups take 2400 + 60 = 2460 twips. In the example above the table then starts at
        // 2490 and is 9220 wide, so its right edge does not move.
        left += twips(kGroupsWidth + kGroupsGap);
        width = qMax(0, width - twips(kGroupsWidth + kGroupsGap));
    }
    m_listView->setGeometry(left, twips(kListTop), width, height);
    // The box follows the table's left edge and keeps its height: 30 + 60 gives the 90 it was
    // created with, or 2550 beside the groups.
    m_selectAllBox->move(left + twips(60), m_selectAllBox->y());
    m_status->layout();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The place given in twips may run off a small or high-dpi screen.
    if (!m_placed) {
        // Done at the first showing alone; a window hidden and shown again stays where the
        // operator put it.
        m_placed = true;
        ScreenFit::apply(this);
    }
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutDockedBars();
}

void MainWindow::load()
{
    // The session starts as the window needs it (off, no row, timers stopped,
    // the fetcher's 60 s time-out): only the list itself is read here.
    m_listView->setAllColumnsShowFocus(true);
    // The model comes before the widths, because the header has no sections to resize until the
    // view has one.
    m_listView->setModel(m_filterModel);
    for (int c = 0; c < SiteTableModel::ColumnCount; ++c)
        m_listView->header()->resizeSection(c, twips(SiteTableModel::columnWidthTwips(c)));
    LoadNotices::tell(m_session->sites()->load(), m_status);
    m_siteSettings->loadRequestSecrets(); // before the first check asks
}

AddSiteWindow* MainWindow::addWindow() const
{
    return m_commands->addWindow();
}

EditSitesWindow* MainWindow::editWindow() const
{
    return m_commands->editWindow();
}

AboutWindow* MainWindow::aboutWindow() const
{
    return m_commands->aboutWindow();
}

EmailAlertWindow* MainWindow::emailAlertWindow() const
{
    return m_alertWindows->email();
}

PushAlertWindow* MainWindow::pushAlertWindow() const
{
    return m_alertWindows->push();
}

ChangeWindow* MainWindow::changeWindow(int row) const
{
    return m_changes->window(row);
}

bool MainWindow::openChangeWindow(int row)
{
    return m_changes->open(row);
}

QAction* MainWindow::button(int index) const
{
    return m_toolbar->button(index);
}

QAction* MainWindow::buttonByKey(const QString& key) const
{
    return m_toolbar->buttonByKey(key);
}

// With 8 of 50 sites shown, 8 ticks are set or cleared and the other 42 stay as they are. Without
// a filter the session handles the whole list in one call.
void MainWindow::selectAllClicked()
{
    // Under a filter, the rows shown: the ones the operator chose to see.
    if (!m_filterModel->isFiltering()) {
        m_session->selectAll(m_selectAllBox->isChecked());
        return;
    }
    SiteTable* table = m_session->table();
    for (const int number : m_filterModel->shownNumbers())
        table->setChecked(number, m_selectAllBox->isChecked());
}

// Shows the rows passing the filter against all rows, such as 8 / 50. Without a filter the empty
// text hides the count and gives the first panel its width back.
void MainWindow::showFilterCount()
{
    m_status->showFilterCount(m_filterModel->isFiltering() ? QStringLiteral("显示 %1 / %2 个网站")
                                                                 .arg(m_filterModel->rowCount())
                                                                 .arg(m_model->rowCount())
                                                           : QString());
}

// Takes the same path as a press of the button, including the step that runs before each command.
void MainWindow::toolbarClicked(const QString& key)
{
    m_toolbar->click(key);
}

// Does not go through close(), so it saves the placement and waits for both writers itself, as
// closeEvent() does.
void MainWindow::exitCommand()
{
    // The end is at once: what is being written reaches the disk first.
    (void)m_placement.save(this, m_listView->header());
    m_session->tamperArchive()->waitForWrites();
    m_resume->waitForWrites();
    ProgramExit::end();
}

// The top comes before the left here, unlike the x, y order of Qt's own calls.
void MainWindow::placeWindow(QWidget* window, int topTwips, int leftTwips)
{
    TwipsPlacement::place(this, window, topTwips, leftTwips);
}

void MainWindow::openMonitorSettings()
{
    m_settingsMenu->openMonitorSettings();
}

void MainWindow::setResumeSetting(bool on)
{
    m_settingsMenu->setResumeSetting(on);
}

bool MainWindow::setAutostartSetting(bool on)
{
    return m_settingsMenu->setAutostartSetting(on);
}

void MainWindow::continueLastRun()
{
    TamperArchive* archive = m_session->tamperArchive();
    // The tamper checks come back first, so that the first pass compares.
    connect(
        archive, &TamperArchive::restored, this, [this] { m_resume->resume(); },
        Qt::SingleShotConnection);
    // Called after the connection is made, so that a signal sent from within restore() is not
    // missed. The connection serves once, and a later restore would not start the run again.
    archive->restore();
}

// Leaves in one of two ways: with no transfer active and no pass running, the event loop is asked
// to quit; otherwise ProgramExit::end() is called. Either way the saving and the waiting come
// first, since nothing can be written after the end.
void MainWindow::closeEvent(QCloseEvent* event)
{
    // A place that cannot be kept costs only the next start's place: the
    // window is closing, and nothing else is lost.
    (void)m_placement.save(this, m_listView->header());
    // What is being written reaches the disk before the program ends.
    m_session->tamperArchive()->waitForWrites();
    m_resume->waitForWrites();
    m_commands->closeAll();
    m_alertWindows->closeAll();
    m_changes->closeAll();
    event->accept();
    // A check or a snapshot may be under way; do not let the program
    // linger until its fetch times out.
    if (m_session->fetcher()->activeTransfers() > 0 || m_session->cycle()->passRunning())
        ProgramExit::end();
    else
        QCoreApplication::quit();
}
