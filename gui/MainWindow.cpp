#include "MainWindow.h"

#include "AlertService.h"
#include "AutostartEntry.h"
#include "ChangeWindow.h"
#include "Icons.h"
#include "LinkOpener.h"
#include "MessageBox.h"
#include "OsErrorText.h"
#include "ProductInfo.h"
#include "ScreenFit.h"
#include "SiteCellDelegate.h"
#include "SiteListMenu.h"
#include "SiteTableModel.h"
#include "Twips.h"
#include "UiFont.h"
#include "UserGuide.h"
#include "dialogs/AboutWindow.h"
#include "dialogs/AddSiteWindow.h"
#include "dialogs/EditSitesWindow.h"
#include "dialogs/EmailAlertWindow.h"
#include "dialogs/MonitorSettingsWindow.h"
#include "dialogs/PushAlertWindow.h"
#include "dialogs/SiteSettingsWindow.h"
#include "fetch/FetchSettings.h"
#include "fetch/PageFetcher.h"
#include "monitor/MonitorCycle.h"
#include "monitor/MonitorSession.h"
#include "monitor/TamperArchive.h"
#include "monitor/TamperSwitch.h"
#include "monitor/WatchResume.h"
#include "sites/DataFolder.h"
#include "sites/SiteList.h"
#include "sites/SiteSettingsStore.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

#include <unistd.h>

namespace {
QString noticeDefaultText()
{
    return QStringLiteral("使用本软件请详细查看在线帮助说明！");
}

QString noticeDefaultTip()
{
    return QStringLiteral("唯一一款支持在线监测网站挂马功能的站长工具！");
}
} // namespace

namespace {
// The client area and the controls, in twips.
constexpr int kClientWidth = 10740;
constexpr int kClientHeight = 5760;
constexpr int kOpenLeft = 2805;
constexpr int kOpenTop = 3690;
constexpr int kToolbarHeight = 795;
constexpr int kStatusBarHeight = 285;
constexpr int kListLeft = 30;
constexpr int kListTop = 825;
constexpr int kListWidth = 10680;
constexpr int kListHeight = 4590;
constexpr int kProgressLeft = 4725;
constexpr int kProgressTop = 5535;
constexpr int kProgressWidth = 5970;
constexpr int kProgressHeight = 180;
// Where QStatusBar starts a message's text, in pixels; the room kept between
// a message and the progress bar, and the least of the bar worth showing.
constexpr int kMessageIndent = 6;
constexpr int kProgressGap = 120;
constexpr int kProgressLeastWidth = 1500;
// How long after the first show the window waits for its first paint before
// taking up the last run without it.
constexpr int kSettleAtLatestMs = 500;

struct ButtonSpec
{
    const char* key;
    const char* caption;
    const char* toolTip;
    const char* image;
    bool separator;
};

// The toolbar's items in index order; two buttons are addressed by index elsewhere.
const ButtonSpec kButtons[] = {
    {"x1", "", "", "", true},
    {"ks", "开始监测", "监控和停止监测反复键", "play", false},
    {"x", "", "", "", true},
    {"gm", "挂马监测", "开始监测和停止监测反复键", "mm", false},
    {"email", "邮件报警", "反复键，当网站故障，通过电子邮件报警", "email", false},
    {"photo", "电话报警", "反复键，当网站故障，通过电话报警", "photo", false},
    {"add", "增加网站", "增加监测网站", "add", false},
    {"edit", "编辑网站", "编辑网站", "edit", false},
    {"del", "删除网站", "删除网站", "del", false},
    {"help", "在线帮助", "将打开官方网站最新软件使用说明及升级信息", "help", false},
    {"me", "关于我们", "本软件版权，版本等说明及联系方式", "gy", false},
    {"exit", "退出程序", "点击退出程序", "exit", false},
};

// The window's red text is its own; the controls on it keep the system's colours.
QPalette systemPalette()
{
    QPalette pal = QApplication::palette();
    pal.setColor(QPalette::WindowText, pal.color(QPalette::WindowText));
    pal.setColor(QPalette::Window, pal.color(QPalette::Window));
    return pal;
}

MainWindow::ExitHandler& exitHandler()
{
    static MainWindow::ExitHandler handler;
    return handler;
}

void openHelp()
{
    UserGuide::open();
}

// The status bar's first panel: the maker's addresses where the build names
// them, else where help is.
QString supportText()
{
    const QString site = QString::fromUtf8(ProductInfo::kMakerSite);
    const QString group = QString::fromUtf8(ProductInfo::kSupportGroup);
    QStringList parts;
    if (!site.isEmpty())
        parts << QStringLiteral("技术支持:") + site;
    if (!group.isEmpty())
        parts << QStringLiteral("QQ群:") + group;
    if (parts.isEmpty())
        return QStringLiteral("使用说明：按 F1 打开用户指南");
    return parts.join(QStringLiteral("  "));
}
} // namespace

MainWindow::MainWindow(const QString& siteFolder, QWidget* parent)
    : QWidget(parent), m_siteFolder(siteFolder),
      m_placement(QDir(siteFolder).filePath(QStringLiteral("duvidar.ini"))),
      m_session(new MonitorSession(siteFolder, this)),
      m_model(new SiteTableModel(m_session->table(), this)), m_icons(new Icons(this)),
      m_alerts(new AlertService(m_session, siteFolder, this))
{
    setObjectName(QStringLiteral("Form1"));
    // The list is read while the window is built.
    m_session->sites()->startLoading();
    buildControls();
    load();
    m_placement.restore(this, m_listView->header());
    m_resume = new WatchResume(m_session, siteFolder, this);
    connect(m_alerts, &AlertService::failureChanged, this, &MainWindow::showAlertFailure);
    connect(m_resume, &WatchResume::writeFailed, this, [this](const Error& error) {
        showStatus(QStringLiteral("无法保存设置文件 %1，它保留原来的内容：%2")
                       .arg(QLatin1String(WatchResume::kSettingsFileName),
                            OsErrorText::describe(error.kind, error.text)));
    });
}

MainWindow::~MainWindow()
{
    // The secondary windows have no owner; they go with the main window.
    delete m_addWindow;
    delete m_editWindow;
    delete m_aboutWindow;
    delete m_emailWindow;
    delete m_pushWindow;
    for (const OpenChangeWindow& open : m_changeWindows)
        delete open.window;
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
    pal.setColor(QPalette::WindowText, QColor(255, 0, 0));
    setPalette(pal);
    setAutoFillBackground(true);

    buildToolbar();

    m_listView = new QTreeView(this);
    m_listView->setObjectName(QStringLiteral("ListView1"));
    m_listView->setFont(UiFont::songTi(9));
    m_listView->setGeometry(twips(kListLeft), twips(kListTop), twips(kListWidth),
                            twips(kListHeight));
    m_listView->setRootIsDecorated(false);
    m_listView->setUniformRowHeights(true);
    m_listView->setItemsExpandable(false);
    m_listView->setAllColumnsShowFocus(true);
    m_listView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listView->setSortingEnabled(false);
    m_listView->setItemDelegate(new SiteCellDelegate(m_listView));
    m_listView->header()->setSectionsMovable(false);
    m_listView->header()->setStretchLastSection(false);
    m_listView->setPalette(systemPalette());
    m_listView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_listView, &QTreeView::customContextMenuRequested, this, &MainWindow::showRowMenu);
    connect(m_listView, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && index.column() == SiteTableModel::ColTamper)
            openChangeWindow(index.row() + 1);
    });
    m_rowMenu = new QMenu(this);
    m_rowMenu->setObjectName(QStringLiteral("rowMenu"));
    m_viewChanges = m_rowMenu->addAction(QStringLiteral("查看页面变化…"));
    m_viewChanges->setObjectName(QStringLiteral("viewChanges"));
    connect(m_viewChanges, &QAction::triggered, this, [this] {
        // The row may have moved since the menu opened.
        if (const SiteRowRef row = targetRow())
            openChangeWindow(m_session->table()->numberOf(row));
    });
    connect(m_rowMenu, &QMenu::aboutToHide, this, [this] {
        // The chosen action runs right after the menu hides; the keys act on the current row
        // again from then on.
        QTimer::singleShot(0, this, [this] { m_menuActive = false; });
    });
    buildRowActions();

    buildSettingsMenu();

    m_selectAllBox = new QCheckBox(this);
    m_selectAllBox->setObjectName(QStringLiteral("Check1"));
    m_selectAllBox->setGeometry(twips(90), twips(840), twips(210), twips(180));
    m_selectAllBox->setToolTip(QStringLiteral("全选"));
    m_selectAllBox->raise();
    connect(m_selectAllBox, &QCheckBox::clicked, this, &MainWindow::selectAllClicked);

    buildStatusBar();

    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("ProgressBar1"));
    m_progressBar->setGeometry(twips(kProgressLeft), twips(kProgressTop), twips(kProgressWidth),
                               twips(kProgressHeight));
    m_progressBar->setRange(MonitorSession::kProgressMin, MonitorSession::kProgressMax);
    m_progressBar->setValue(MonitorSession::kProgressMin);
    m_progressBar->setTextVisible(false);
    m_progressBar->setCursor(Qt::PointingHandCursor);
    m_progressBar->installEventFilter(this);
    m_progressBar->raise();
    m_progressBar->setVisible(false);

    connect(m_session, &MonitorSession::stateChanged, this, &MainWindow::applyMonitorState);
    connect(m_session, &MonitorSession::tamperBusyChanged, this, &MainWindow::applyTamperBusy);
    connect(m_session, &MonitorSession::progressChanged, this, &MainWindow::applyProgressState);
    connect(m_session->cycle(), &MonitorCycle::passOverran, this, [this](qint64 passMs) {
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
    layoutDockedBars();
}

void MainWindow::buildToolbar()
{
    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("Toolbar1"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setIconSize(QSize(32, 32));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setFont(UiFont::songTi(9));
    m_toolbar->setPalette(systemPalette());
    // Pictures and captions have to fit the bar's fixed height.
    m_toolbar->setStyleSheet(QStringLiteral("QToolBar { padding: 0px; spacing: 1px; }"
                                            "QToolButton { padding: 0px 2px; margin: 0px; }"));
    for (const ButtonSpec& spec : kButtons) {
        auto* action = new QAction(this);
        action->setObjectName(QString::fromUtf8(spec.key));
        action->setProperty("key", QString::fromUtf8(spec.key));
        if (spec.separator) {
            action->setSeparator(true);
        } else {
            action->setText(QString::fromUtf8(spec.caption));
            action->setToolTip(QString::fromUtf8(spec.toolTip));
            action->setProperty("image", QString::fromUtf8(spec.image));
            action->setIcon(m_icons->icon(QString::fromUtf8(spec.image)));
            const QString key = QString::fromUtf8(spec.key);
            connect(action, &QAction::triggered, this, [this, key] { toolbarClicked(key); });
        }
        m_toolbar->addAction(action);
        m_buttons.append(action);
    }
}

void MainWindow::buildStatusBar()
{
    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("StatusBar1"));
    m_statusBar->setSizeGripEnabled(false);
    m_statusBar->setFont(UiFont::songTi(9));
    m_statusBar->setPalette(systemPalette());

    m_supportPanel = new QLabel(supportText(), m_statusBar);
    m_supportPanel->setObjectName(QStringLiteral("js"));
    m_supportPanel->setToolTip(QString::fromUtf8(ProductInfo::kSupportGroup).isEmpty()
                                   ? QStringLiteral("点击打开用户指南")
                                   : QStringLiteral("对软件有任何问题，欢迎加群讨论建议！"));
    m_supportPanel->setFixedWidth(twips(4650));
    m_noticePanel = new QLabel(noticeDefaultText(), m_statusBar);
    m_noticePanel->setObjectName(QStringLiteral("js1"));
    m_noticePanel->setToolTip(noticeDefaultTip());
    m_noticePanel->setFixedWidth(twips(6100));
    for (QLabel* panel : {m_supportPanel, m_noticePanel}) {
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setCursor(Qt::PointingHandCursor);
        panel->installEventFilter(this);
        m_statusBar->addWidget(panel);
    }

    m_undoPanel = new QWidget(m_statusBar);
    m_undoPanel->setObjectName(QStringLiteral("undoPanel"));
    auto* undoButton = new QToolButton(m_undoPanel);
    undoButton->setObjectName(QStringLiteral("undoDelete"));
    undoButton->setDefaultAction(m_undoAction);
    undoButton->setAutoRaise(true);
    undoButton->move(0, 0);
    m_undoPanel->resize(undoButton->sizeHint());
    m_undoPanel->setVisible(false);
    m_statusBar->addPermanentWidget(m_undoPanel);
    connect(m_statusBar, &QStatusBar::messageChanged, this, &MainWindow::layoutDockedBars);
    connect(m_statusBar, &QStatusBar::messageChanged, this, [this](const QString& message) {
        m_undoPanel->setVisible(!message.isEmpty() && message == m_deleteMessage &&
                                m_session->sites()->undoableCount() > 0);
    });
}

void MainWindow::openSiteSettings(const SiteRowRef& row)
{
    SiteSettingsStore* store = m_session->sites()->settings();
    const SiteId id = row->id;
    auto* window = new SiteSettingsWindow(row->name, store->settings(id).tamper);
    window->setTiming(store->settings(id).timing);
    window->setAttribute(Qt::WA_DeleteOnClose);
    connect(window, &SiteSettingsWindow::settingsChosen, this,
            [this, store, id, window](const TamperSettings& tamper) {
                SiteSettings settings = store->settings(id);
                settings.tamper = tamper;
                settings.timing = window->timing();
                const Result<void> saved = store->setSettings(id, settings);
                if (!saved.ok())
                    MessageBox::show(
                        QStringLiteral("无法保存网站设置文件 sites.json：%1")
                            .arg(OsErrorText::describe(saved.error().kind, saved.error().text)));
            });
    if (id != kNoSite) {
        QList<MaintenanceWindow> own;
        for (const MaintenanceWindow& w : m_alerts->settings().maintenance)
            if (w.site == id)
                own.append(w);
        window->showMaintenance(id, own);
        connect(window, &SiteSettingsWindow::maintenanceChosen, this,
                [this, id](const QList<MaintenanceWindow>& windows) {
                    AlertSettings settings = m_alerts->settings();
                    settings.maintenance.removeIf(
                        [id](const MaintenanceWindow& w) { return w.site == id; });
                    settings.maintenance += windows;
                    m_alerts->apply(settings, {}, [](const QString& error) {
                        if (!error.isEmpty())
                            MessageBox::show(error);
                    });
                });
    }
    // Every site's authority file, kept where the fetcher reads it.
    const QString ini = QDir(m_siteFolder).filePath(QStringLiteral("duvidar.ini"));
    window->showCaFile(FetchSettings::read(ini).caFileAsWritten);
    connect(window, &SiteSettingsWindow::caFileChosen, this, [this, ini](const QString& path) {
        const Result<QString> written = FetchSettings::writeCaFile(ini, path);
        if (!written.ok()) {
            MessageBox::show(
                QStringLiteral("无法保存设置文件 duvidar.ini，证书文件未更改：%1")
                    .arg(OsErrorText::describe(written.error().kind, written.error().text)));
            return;
        }
        m_session->fetcher()->setCaFile(written.value());
    });
    placeWindow(window, 1200, 1500);
}

void MainWindow::buildRowActions()
{
    struct RowActionSpec
    {
        const char* name;
        const char* text;
        QKeySequence key;
        void (MainWindow::*act)(const SiteRowRef&);
    };
    const RowActionSpec specs[] = {
        {"checkNow", "立即检查", QKeySequence(Qt::Key_F5), &MainWindow::checkRowNow},
        {"editRow", "编辑…", QKeySequence(), &MainWindow::editRow},
        {"deleteRow", "删除", QKeySequence(QKeySequence::Delete), &MainWindow::deleteRow},
        {"tamperRow", "挂马检测 开/关", QKeySequence(), &MainWindow::switchTamper},
        {"siteSettings", "网站设置…", QKeySequence(), &MainWindow::openSiteSettings},
    };
    m_rowMenu->addSeparator();
    for (const RowActionSpec& spec : specs) {
        auto* action = m_rowMenu->addAction(QString::fromUtf8(spec.text));
        action->setObjectName(QString::fromUtf8(spec.name));
        if (!spec.key.isEmpty()) {
            action->setShortcut(spec.key);
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            // Shown in the menu, and heard in the window.
            addAction(action);
        }
        const auto act = spec.act;
        connect(action, &QAction::triggered, this, [this, act] {
            if (const SiteRowRef row = targetRow())
                (this->*act)(row);
        });
        m_rowActions.append(action);
    }

    // The window's own keys, listed in the menu so that they can be found.
    m_rowMenu->addSeparator();
    const auto windowKey = [this](const char* name, const QString& text, const QKeySequence& key,
                                  auto slot) {
        auto* action = new QAction(text, this);
        action->setObjectName(QString::fromUtf8(name));
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, slot);
        // Space belongs to whichever control has the focus; on the table it ticks.
        if (key == QKeySequence(Qt::Key_Space)) {
            action->setShortcutContext(Qt::WidgetShortcut);
            m_listView->addAction(action);
        } else {
            addAction(action);
        }
        m_rowActions.append(action);
        return action;
    };
    m_rowMenu->addAction(
        windowKey("tickRow", QStringLiteral("勾选/取消勾选"), QKeySequence(Qt::Key_Space), [this] {
            const QModelIndex current = m_listView->currentIndex();
            if (!current.isValid())
                return;
            const int number = current.row() + 1;
            m_session->table()->setChecked(number, !m_session->table()->isChecked(number));
        }));
    m_rowMenu->addAction(windowKey("tickAll", QStringLiteral("全部勾选"),
                                   QKeySequence(Qt::CTRL | Qt::Key_A), [this] {
                                       m_selectAllBox->setChecked(true);
                                       selectAllClicked();
                                   }));
    m_rowMenu->addAction(windowKey("addSite", QStringLiteral("增加网站…"),
                                   QKeySequence(Qt::CTRL | Qt::Key_N), [this] { addCommand(); }));
    m_undoAction = windowKey("undo", QStringLiteral("撤销"), QKeySequence(Qt::CTRL | Qt::Key_Z),
                             [this] { undoDelete(); });
    m_undoAction->setEnabled(false);
    m_rowMenu->addAction(m_undoAction);
    m_rowMenu->addAction(
        windowKey("help", QStringLiteral("帮助"), QKeySequence(Qt::Key_F1), [] { openHelp(); }));
}

QAction* MainWindow::rowAction(const QString& objectName) const
{
    for (QAction* a : m_rowActions) {
        if (a->objectName() == objectName)
            return a;
    }
    return objectName == m_viewChanges->objectName() ? m_viewChanges : nullptr;
}

SiteRowRef MainWindow::targetRow() const
{
    if (m_menuActive)
        return m_menuRow.lock();
    const QModelIndex current = m_listView->currentIndex();
    return current.isValid() ? m_session->table()->at(current.row() + 1) : nullptr;
}

void MainWindow::showStatus(const QString& text)
{
    m_statusBar->showMessage(text);
}

void MainWindow::showNotice(const QString& text)
{
    m_noticePanel->setText(text.isEmpty() ? noticeDefaultText() : text);
    m_noticePanel->setToolTip(text.isEmpty() ? noticeDefaultTip() : text);
}

QString MainWindow::noticeText() const
{
    return m_noticePanel->text();
}

void MainWindow::showAlertFailure(const QString& text)
{
    if (text.isEmpty()) {
        if (!m_alertNotice.isEmpty() && noticeText() == m_alertNotice)
            showNotice(QString());
        m_alertNotice.clear();
        return;
    }
    m_alertNotice = text;
    showNotice(text);
    showStatus(text);
}

QString MainWindow::statusText() const
{
    return m_statusBar->currentMessage();
}

QString MainWindow::soundFailureText(const QString& reason)
{
    return QStringLiteral("无法播放报警声音：") + reason;
}

void MainWindow::checkRowNow(const SiteRowRef& row)
{
    m_session->cycle()->checkNow(row);
}

void MainWindow::editRow(const SiteRowRef& row)
{
    if (m_editWindow)
        m_editWindow->close();
    m_editWindow = new EditSitesWindow(m_session->sites(), row);
    m_editWindow->setAttribute(Qt::WA_DeleteOnClose);
    placeWindow(m_editWindow, 1800, 1200);
}

void MainWindow::deleteRow(const SiteRowRef& row)
{
    afterDelete(m_session->sites()->removeRow(row));
}

void MainWindow::switchTamper(const SiteRowRef& row)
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
    case TamperSwitch::Command::NothingTicked:
    case TamperSwitch::Command::Done:
        break;
    }
}

void MainWindow::undoDelete()
{
    SiteList* sites = m_session->sites();
    if (sites->undoableCount() == 0)
        return;
    const int count = sites->undoableCount();
    const bool takesImport = sites->undoTakesAdded();
    const Result<void> saved = sites->undoRemove();
    m_undoAction->setEnabled(sites->undoableCount() > 0);
    if (!saved.ok()) {
        MessageBox::show(QStringLiteral("无法保存网站列表文件 %1，网站未恢复：%2")
                             .arg(QLatin1String(DataFolder::kSiteFileName),
                                  OsErrorText::describe(saved.error().kind, saved.error().text)));
        return;
    }
    showStatus(takesImport ? QStringLiteral("已撤销导入的 %1 个网站").arg(count)
                           : QStringLiteral("已恢复 %1 个网站").arg(count));
}

void MainWindow::layoutDockedBars()
{
    m_toolbar->setGeometry(0, 0, width(), twips(kToolbarHeight));
    m_statusBar->setGeometry(0, height() - twips(kStatusBarHeight), width(),
                             twips(kStatusBarHeight));
    // The table and the progress bar keep their places in twips and take
    // what the window has more (or less) than its opening size.
    const QSize grown = size() - QSize(twips(kClientWidth), twips(kClientHeight));
    m_listView->setGeometry(twips(kListLeft), twips(kListTop),
                            qMax(0, twips(kListWidth) + grown.width()),
                            qMax(0, twips(kListHeight) + grown.height()));
    QRect bar(twips(kProgressLeft), twips(kProgressTop) + grown.height(),
              qMax(0, twips(kProgressWidth) + grown.width()), twips(kProgressHeight));
    // The bar lies over the status bar's panels, and a message there is never
    // under it: the bar starts after the message's text, or gives way while
    // a message too long for both shows.
    m_progressRoom = true;
    if (const QString message = m_statusBar->currentMessage(); !message.isEmpty()) {
        const int textEnd = m_statusBar->x() + kMessageIndent +
                            m_statusBar->fontMetrics().horizontalAdvance(message) +
                            twips(kProgressGap);
        if (textEnd > bar.left())
            bar.setLeft(textEnd);
        m_progressRoom = bar.width() >= twips(kProgressLeastWidth);
    }
    m_progressBar->setGeometry(bar);
    m_progressBar->setVisible(m_session->progressVisible() && m_progressRoom);
    m_progressBar->raise();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The place given in twips may run off a small or high-dpi screen.
    if (!m_placed) {
        m_placed = true;
        ScreenFit::apply(this);
    }
    firstShown();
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
    MonitorSession* s = m_session;
    m_listView->setAllColumnsShowFocus(true);
    m_listView->setModel(m_model);
    for (int c = 0; c < SiteTableModel::ColumnCount; ++c)
        m_listView->header()->resizeSection(c, twips(SiteTableModel::columnWidthTwips(c)));
    const Result<SiteList::Loaded> loaded = s->sites()->load();
    if (!loaded.ok()) {
        MessageBox::show(QStringLiteral("无法读取网站列表文件 %1：%2")
                             .arg(QLatin1String(DataFolder::kSiteFileName),
                                  OsErrorText::describe(loaded.error().kind, loaded.error().text,
                                                        OsErrorText::Access::Read)));
    } else if (const std::optional<Error>& unwritable = loaded->notWritable) {
        // Told now rather than at the first add, in the panel the operator reads anyway.
        const QString text = QStringLiteral("网站列表文件 %1 无法创建，添加的网站将无法保存：%2")
                                 .arg(QLatin1String(DataFolder::kSiteFileName),
                                      OsErrorText::describe(unwritable->kind, unwritable->text));
        m_noticePanel->setText(text);
        m_noticePanel->setToolTip(text);
    }
    if (!loaded.ok())
        return;
    if (!loaded->damagedSettingsMovedTo.isEmpty() || loaded->damagedSettingsKept) {
        // Kept in the panel: the status line gives way to the first pass.
        const QString text =
            loaded->damagedSettingsKept
                ? QStringLiteral("网站设置文件 %1 已损坏且无法改名保存，本次运行不会写入它：%2")
                      .arg(QLatin1String(DataFolder::kSettingsFileName),
                           OsErrorText::describe(loaded->damagedSettingsKept->kind,
                                                 loaded->damagedSettingsKept->text))
                : QStringLiteral("网站设置文件 %1 已损坏，已改名为 %2 保存，并新建了 %1")
                      .arg(QLatin1String(DataFolder::kSettingsFileName),
                           loaded->damagedSettingsMovedTo);
        m_noticePanel->setText(text);
        m_noticePanel->setToolTip(text);
    }
    QStringList notices;
    if (loaded->incompleteLastSite)
        notices << QStringLiteral("网站列表文件 %1 的最后一个网站不完整，缺少的项显示为空")
                       .arg(QLatin1String(DataFolder::kSiteFileName));
    if (!loaded->utf8Sites.isEmpty()) {
        constexpr qsizetype kNamed = 5;
        const QStringList& sites = loaded->utf8Sites;
        QString names = sites.mid(0, kNamed).join(QStringLiteral("、"));
        if (sites.size() > kNamed)
            names += QStringLiteral("等 %1 个网站").arg(sites.size());
        const QString file = QLatin1String(DataFolder::kSiteFileName);
        if (const std::optional<Error>& failed = loaded->utf8NotRewritten)
            notices << QStringLiteral(
                           "网站列表文件 %1 中 %2 是 UTF-8 编码，已按 UTF-8 读取，但无法改存为 "
                           "GB18030：%3")
                           .arg(file, names, OsErrorText::describe(failed->kind, failed->text));
        else
            notices << QStringLiteral(
                           "网站列表文件 %1 中 %2 是 UTF-8 编码，已按 UTF-8 读取并改存为 GB18030")
                           .arg(file, names);
    }
    if (!notices.isEmpty())
        showStatus(notices.join(QStringLiteral("；")));
}

AddSiteWindow* MainWindow::addWindow() const
{
    return m_addWindow;
}

EditSitesWindow* MainWindow::editWindow() const
{
    return m_editWindow;
}

AboutWindow* MainWindow::aboutWindow() const
{
    return m_aboutWindow;
}

QAction* MainWindow::button(int index) const
{
    if (index < 1 || index > m_buttons.size())
        return nullptr;
    return m_buttons.at(index - 1);
}

QAction* MainWindow::buttonByKey(const QString& key) const
{
    for (QAction* a : m_buttons) {
        if (a->objectName() == key)
            return a;
    }
    return nullptr;
}

void MainWindow::setButtonLook(const QString& key, const QString& image, const QString& caption)
{
    QAction* action = buttonByKey(key);
    action->setText(caption);
    action->setProperty("image", image);
    action->setIcon(m_icons->icon(image));
}

void MainWindow::applyMonitorState()
{
    const QString key = QStringLiteral("ks");
    switch (m_session->state()) {
    case MonitorState::Starting:
        // The first pass of a start runs with the button disabled.
        buttonByKey(key)->setEnabled(false);
        return;
    case MonitorState::On:
        m_wasOn = true;
        buttonByKey(key)->setEnabled(true);
        setButtonLook(key, QStringLiteral("stop2"), QStringLiteral("结束监控"));
        return;
    case MonitorState::Off:
        buttonByKey(key)->setEnabled(true);
        if (m_wasOn)
            setButtonLook(key, QStringLiteral("play"), QStringLiteral("开始监控"));
        return;
    }
}

void MainWindow::applyTamperBusy()
{
    buttonByKey(QStringLiteral("gm"))->setEnabled(!m_session->tamperBusy());
}

void MainWindow::applyProgressState()
{
    m_progressBar->setValue(m_session->progressValue());
    m_progressBar->setVisible(m_session->progressVisible() && m_progressRoom);
}

void MainWindow::selectAllClicked()
{
    m_session->selectAll(m_selectAllBox->isChecked());
}

void MainWindow::toolbarClicked(const QString& key)
{
    m_session->beginCommand();
    if (key == QLatin1String("ks")) {
        if (m_session->cycle()->startStopCommand() == MonitorCycle::StartStop::NothingTicked)
            MessageBox::show(QStringLiteral("请选择网站后再开始激活监测！"));
    } else if (key == QLatin1String("add")) {
        addCommand();
    } else if (key == QLatin1String("del")) {
        deleteCommand();
    } else if (key == QLatin1String("edit")) {
        editCommand();
    } else if (key == QLatin1String("exit")) {
        // The end is at once: what is being written reaches the disk first.
        (void)m_placement.save(this, m_listView->header());
        m_session->tamperArchive()->waitForWrites();
        m_resume->waitForWrites();
        endProgram();
    } else if (key == QLatin1String("help")) {
        openHelp();
    } else if (key == QLatin1String("me")) {
        aboutCommand();
    } else if (key == QLatin1String("gm")) {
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
    } else if (key == QLatin1String("email")) {
        if (!m_emailWindow) {
            m_emailWindow = new EmailAlertWindow(m_alerts);
            m_emailWindow->setAttribute(Qt::WA_DeleteOnClose);
        }
        placeWindow(m_emailWindow, 1200, 1500);
    } else if (key == QLatin1String("photo")) {
        if (!m_pushWindow) {
            m_pushWindow = new PushAlertWindow(m_alerts);
            m_pushWindow->setAttribute(Qt::WA_DeleteOnClose);
        }
        placeWindow(m_pushWindow, 1200, 1500);
    }
}

void MainWindow::deleteCommand()
{
    afterDelete(m_session->deleteTicked());
}

void MainWindow::afterDelete(const Result<void>& saved)
{
    SiteList* sites = m_session->sites();
    if (!saved.ok()) {
        MessageBox::show(QStringLiteral("无法保存网站列表文件 %1，网站未删除：%2")
                             .arg(QLatin1String(DataFolder::kSiteFileName),
                                  OsErrorText::describe(saved.error().kind, saved.error().text)));
        return;
    }
    m_undoAction->setEnabled(sites->undoableCount() > 0);
    if (sites->undoableCount() == 0)
        return;
    // No question first: ticking is the choice. The way back is here instead.
    m_deleteMessage = QStringLiteral("已删除 %1 个网站").arg(sites->undoableCount());
    m_statusBar->clearMessage();
    showStatus(m_deleteMessage);
}

void MainWindow::editCommand()
{
    const int found = m_session->firstTickedToEdit();
    if (found == 0) {
        MessageBox::show(QStringLiteral("请选择需要编辑的网站！"));
        return;
    }
    if (!m_editWindow) {
        m_editWindow = new EditSitesWindow(m_session->sites());
        m_editWindow->setAttribute(Qt::WA_DeleteOnClose);
    }
    placeWindow(m_editWindow, 1800, 1200);
}

void MainWindow::addCommand()
{
    if (!m_addWindow) {
        m_addWindow = new AddSiteWindow(m_session->sites());
        m_addWindow->setAttribute(Qt::WA_DeleteOnClose);
        // With "连续输入网站" the window stays as it was: the status bar tells that it went in.
        connect(m_addWindow, &AddSiteWindow::siteAdded, this, [this](const QString& name) {
            showStatus(QStringLiteral("已增加网站“%1”，共 %2 个网站")
                           .arg(name)
                           .arg(m_session->sites()->siteCount()));
        });
    }
    placeWindow(m_addWindow, 1800, 1200);
}

EmailAlertWindow* MainWindow::emailAlertWindow() const
{
    return m_emailWindow;
}

PushAlertWindow* MainWindow::pushAlertWindow() const
{
    return m_pushWindow;
}

void MainWindow::aboutCommand()
{
    if (!m_aboutWindow) {
        m_aboutWindow = new AboutWindow();
        m_aboutWindow->setAttribute(Qt::WA_DeleteOnClose);
    }
    placeWindow(m_aboutWindow, 1500, 1500);
}

ChangeWindow* MainWindow::changeWindow(int row) const
{
    const SiteRowRef ref = m_session->table()->at(row);
    for (const OpenChangeWindow& open : m_changeWindows) {
        if (ref && open.window && open.row.lock() == ref)
            return open.window;
    }
    return nullptr;
}

bool MainWindow::openChangeWindow(int row)
{
    const SiteRowRef ref = m_session->table()->at(row);
    if (!ref || !ref->evidence.hasChange())
        return false;
    ChangeWindow* window = changeWindow(row);
    if (!window) {
        std::erase_if(m_changeWindows, [](const OpenChangeWindow& open) { return !open.window; });
        window = new ChangeWindow(ref->name, ref->url, ref->evidence,
                                  m_session->sites()->settings()->settings(ref->id).tamper);
        window->setAttribute(Qt::WA_DeleteOnClose);
        const SiteRowWeak weak = ref;
        connect(window, &ChangeWindow::newBaselineChosen, this,
                [this, weak](const Page& page, const QDateTime& fetched) {
                    acceptNewBaseline(weak, page, fetched);
                });
        connect(window, &ChangeWindow::saveFailed, this,
                [](const QString& message) { MessageBox::show(message); });
        m_changeWindows.push_back({weak, window});
    }
    placeWindow(window, 1500, 1500);
    return true;
}

void MainWindow::acceptNewBaseline(const SiteRowWeak& row, const Page& page,
                                   const QDateTime& fetched)
{
    m_session->table()->acceptBaseline(row.lock(), page, fetched);
}

void MainWindow::showRowMenu(const QPoint& pos)
{
    const QModelIndex index = m_listView->indexAt(pos);
    const SiteRowRef row = index.isValid() ? m_session->table()->at(index.row() + 1) : nullptr;
    m_menuRow = row;
    m_menuActive = true;
    m_viewChanges->setEnabled(row && row->evidence.hasChange());
    for (QAction* a : std::as_const(m_rowActions)) {
        const QString name = a->objectName();
        if (name == QLatin1String("checkNow") || name == QLatin1String("editRow") ||
            name == QLatin1String("deleteRow") || name == QLatin1String("tamperRow"))
            a->setEnabled(row != nullptr);
    }
    if (row)
        m_listView->setCurrentIndex(index);
    m_rowMenu->popup(m_listView->viewport()->mapToGlobal(pos));
}

void MainWindow::placeWindow(QWidget* window, int topTwips, int leftTwips)
{
    // Relative to the main window's outer top-left corner: Top first, then Left.
    const QPoint origin = frameGeometry().topLeft();
    window->move(window->frameGeometry().x(), origin.y() + twips(topTwips));
    window->move(origin.x() + twips(leftTwips), origin.y() + twips(topTwips));
    if (!window->property("escCloses").toBool()) {
        window->setProperty("escCloses", true);
        auto* close = new QAction(window);
        close->setObjectName(QStringLiteral("escClose"));
        close->setShortcut(QKeySequence(Qt::Key_Escape));
        close->setShortcutContext(Qt::WindowShortcut);
        connect(close, &QAction::triggered, window, &QWidget::close);
        window->addAction(close);
    }
    // Fitted before it is shown, so that the desktop maps it where it fits,
    // with room for a frame like this window's; and again once shown.
    const QMargins frame = ScreenFit::frameMargins(this);
    ScreenFit::apply(window, frame);
    window->show();
    ScreenFit::apply(window, frame);
    window->raise();
    window->activateWindow();
}

MainWindow::ExitHandler MainWindow::setExitHandler(ExitHandler handler)
{
    ExitHandler previous = std::move(exitHandler());
    exitHandler() = std::move(handler);
    return previous;
}

void MainWindow::endProgram()
{
    if (exitHandler()) {
        exitHandler()();
        return;
    }
    // At once, also from inside a fetch or a pause: every change to the list is
    // already on disk (the alerts not yet sent too, kept as they come and go),
    // so there is nothing to write.
    ::_exit(0);
}

void MainWindow::buildSettingsMenu()
{
    m_settingsMenu = m_rowMenu->addMenu(QStringLiteral("设置"));
    m_settingsMenu->setObjectName(QStringLiteral("settingsMenu"));
    m_listMenu = new SiteListMenu(m_session->sites(), m_settingsMenu, this);
    connect(m_listMenu, &SiteListMenu::told, this, &MainWindow::showStatus);
    connect(m_listMenu, &SiteListMenu::undoChanged, this,
            [this] { m_undoAction->setEnabled(m_session->sites()->undoableCount() > 0); });
    m_settingsMenu->addSeparator();
    QAction* resume = m_settingsMenu->addAction(QStringLiteral("启动后继续上次的监控"));
    resume->setObjectName(QStringLiteral("resumeSetting"));
    resume->setCheckable(true);
    connect(resume, &QAction::triggered, this, &MainWindow::setResumeSetting);
    QAction* autostart = m_settingsMenu->addAction(QStringLiteral("登录时启动"));
    autostart->setObjectName(QStringLiteral("autostartSetting"));
    autostart->setCheckable(true);
    connect(autostart, &QAction::triggered, this, &MainWindow::setAutostartSetting);
    // A window key as well, so that it works wherever the focus is in the window.
    QAction* checkMode = m_settingsMenu->addAction(QStringLiteral("检查设置…"));
    checkMode->setObjectName(QStringLiteral("monitorSettingsAction"));
    checkMode->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    checkMode->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(checkMode);
    connect(checkMode, &QAction::triggered, this, &MainWindow::openMonitorSettings);
    // Both shown as they stand on disk: another copy may have changed them.
    connect(m_settingsMenu, &QMenu::aboutToShow, this, [this, resume, autostart] {
        resume->setChecked(m_resume->resumeEnabled());
        autostart->setChecked(AutostartEntry::exists());
    });
}

void MainWindow::openMonitorSettings()
{
    auto* window = new MonitorSettingsWindow(
        m_session, QDir(m_siteFolder).filePath(QLatin1String(WatchResume::kSettingsFileName)));
    window->setAttribute(Qt::WA_DeleteOnClose);
    placeWindow(window, 900, 900);
}

void MainWindow::setResumeSetting(bool on)
{
    m_resume->setResumeEnabled(on);
}

bool MainWindow::setAutostartSetting(bool on)
{
    const Result<void> done =
        on ? AutostartEntry::install(QCoreApplication::applicationFilePath(), m_siteFolder)
           : AutostartEntry::remove();
    if (!done)
        MessageBox::show(QStringLiteral("无法更改登录时启动：%1").arg(done.error().text));
    return done.ok();
}

void MainWindow::firstShown()
{
    if (m_shown)
        return;
    m_shown = true;
    // A window started minimized by the desktop is not painted until it is
    // raised; the last run is taken up all the same.
    QTimer::singleShot(kSettleAtLatestMs, this, &MainWindow::settle);
}

bool MainWindow::event(QEvent* event)
{
    // The window's own paint event comes before its children's and before
    // the backing store reaches the screen; the zero timer fires after both,
    // so that nothing started here delays the first picture of the window.
    if (event->type() == QEvent::Paint && m_shown && !m_settled)
        QTimer::singleShot(0, this, &MainWindow::settle);
    return QWidget::event(event);
}

void MainWindow::settle()
{
    if (m_settled)
        return;
    m_settled = true;
    emit settled();
    continueLastRun();
}

void MainWindow::continueLastRun()
{
    TamperArchive* archive = m_session->tamperArchive();
    // The tamper checks come back first, so that the first pass compares.
    connect(
        archive, &TamperArchive::restored, this, [this] { m_resume->resume(); },
        Qt::SingleShotConnection);
    archive->restore();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A place that cannot be kept costs only the next start's place: the
    // window is closing, and nothing else is lost.
    (void)m_placement.save(this, m_listView->header());
    // What is being written reaches the disk before the program ends.
    m_session->tamperArchive()->waitForWrites();
    m_resume->waitForWrites();
    QList<QWidget*> others = {m_addWindow, m_editWindow, m_aboutWindow, m_emailWindow,
                              m_pushWindow};
    for (const OpenChangeWindow& open : m_changeWindows)
        others.append(open.window);
    for (QWidget* w : others) {
        if (w)
            w->close();
    }
    event->accept();
    // A check or a snapshot may be under way; do not let the program
    // linger until its fetch times out.
    if (m_session->fetcher()->activeTransfers() > 0 || m_session->cycle()->passRunning())
        endProgram();
    else
        QCoreApplication::quit();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton &&
            (watched == m_progressBar || watched == m_supportPanel || watched == m_noticePanel)) {
            UserGuide::openOrGuide(QString::fromUtf8(ProductInfo::kDownloadPage));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
