#include "MainWindow.h"

#include "AlertService.h"
#include "ChangeWindow.h"
#include "Icons.h"
#include "LinkOpener.h"
#include "MessageBox.h"
#include "OsErrorText.h"
#include "ProductInfo.h"
#include "SiteTableModel.h"
#include "Twips.h"
#include "UiFont.h"
#include "dialogs/AboutWindow.h"
#include "dialogs/AddSiteWindow.h"
#include "dialogs/EditSitesWindow.h"
#include "dialogs/EmailAlertWindow.h"
#include "dialogs/PushAlertWindow.h"
#include "fetch/PageFetcher.h"
#include "monitor/MonitorCycle.h"
#include "monitor/MonitorSession.h"
#include "monitor/TamperBaseline.h"
#include "sites/SiteList.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>

#include <unistd.h>

namespace {
// The client area and the controls, in twips.
constexpr int kClientWidth = 10740;
constexpr int kClientHeight = 5760;
constexpr int kOpenLeft = 2805;
constexpr int kOpenTop = 3690;
constexpr int kToolbarHeight = 795;
constexpr int kStatusBarHeight = 285;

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
} // namespace

MainWindow::MainWindow(const QString& siteFolder, QWidget* parent)
    : QWidget(parent), m_session(new MonitorSession(siteFolder, this)),
      m_model(new SiteTableModel(m_session->table(), this)), m_icons(new Icons(this)),
      m_alerts(new AlertService(m_session, siteFolder, this))
{
    setObjectName(QStringLiteral("Form1"));
    buildControls();
    load();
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
    m_listView->setGeometry(twips(30), twips(825), twips(10680), twips(4590));
    m_listView->setRootIsDecorated(false);
    m_listView->setUniformRowHeights(true);
    m_listView->setItemsExpandable(false);
    m_listView->setAllColumnsShowFocus(true);
    m_listView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listView->setSortingEnabled(false);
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
        if (const SiteRowRef row = m_menuRow.lock())
            openChangeWindow(m_session->table()->numberOf(row));
    });

    m_check1 = new QCheckBox(this);
    m_check1->setObjectName(QStringLiteral("Check1"));
    m_check1->setGeometry(twips(90), twips(840), twips(210), twips(180));
    m_check1->setToolTip(QStringLiteral("全选"));
    m_check1->raise();
    connect(m_check1, &QCheckBox::clicked, this, &MainWindow::selectAllClicked);

    buildStatusBar();

    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("ProgressBar1"));
    m_progressBar->setGeometry(twips(4725), twips(5535), twips(5970), twips(180));
    m_progressBar->setRange(MonitorSession::kProgressMin, MonitorSession::kProgressMax);
    m_progressBar->setValue(MonitorSession::kProgressMin);
    m_progressBar->setTextVisible(false);
    m_progressBar->setCursor(Qt::PointingHandCursor);
    m_progressBar->installEventFilter(this);
    m_progressBar->raise();

    connect(m_session, &MonitorSession::stateChanged, this, &MainWindow::applyMonitorState);
    connect(m_session, &MonitorSession::tamperBusyChanged, this, &MainWindow::applyTamperBusy);
    connect(m_session, &MonitorSession::progressChanged, this, &MainWindow::applyProgressState);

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

    m_panelJs = new QLabel(QStringLiteral("技术支持:%1  QQ群:%2")
                               .arg(QString::fromUtf8(ProductInfo::kMakerSite),
                                    QString::fromUtf8(ProductInfo::kSupportGroup)),
                           m_statusBar);
    m_panelJs->setObjectName(QStringLiteral("js"));
    m_panelJs->setToolTip(QStringLiteral("对软件有任何问题，欢迎加群讨论建议！"));
    m_panelJs->setFixedWidth(twips(4650));
    m_panelJs1 = new QLabel(QStringLiteral("使用本软件请详细查看在线帮助说明！"), m_statusBar);
    m_panelJs1->setObjectName(QStringLiteral("js1"));
    m_panelJs1->setToolTip(QStringLiteral("唯一一款支持在线监测网站挂马功能的站长工具！"));
    m_panelJs1->setFixedWidth(twips(6100));
    for (QLabel* panel : {m_panelJs, m_panelJs1}) {
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setCursor(Qt::PointingHandCursor);
        panel->installEventFilter(this);
        m_statusBar->addWidget(panel);
    }
}

void MainWindow::layoutDockedBars()
{
    m_toolbar->setGeometry(0, 0, width(), twips(kToolbarHeight));
    m_statusBar->setGeometry(0, height() - twips(kStatusBarHeight), width(),
                             twips(kStatusBarHeight));
    m_progressBar->raise();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutDockedBars();
}

void MainWindow::load()
{
    MonitorSession* s = m_session;
    s->setState(MonitorState::Off);
    s->table()->clear();
    s->setCurrentRow(0);
    s->progressTimer()->stop();
    s->setProgressVisible(false);
    m_progressBar->setVisible(false);
    s->fetcher()->setRequestTimeout(60);
    // MMControl1, the wave player, has no face of its own: nothing to hide.
    s->passTimer()->stop();
    m_listView->setAllColumnsShowFocus(true);
    m_listView->setModel(m_model);
    for (int c = 0; c < SiteTableModel::ColumnCount; ++c)
        m_listView->header()->resizeSection(c, twips(SiteTableModel::columnWidthTwips(c)));
    const SiteList::Outcome loaded = s->sites()->load();
    if (!loaded.ok)
        MessageBox::show(
            QStringLiteral("无法读取网站列表文件 web.ini：%1")
                .arg(OsErrorText::describe(loaded.kind, loaded.error, OsErrorText::Access::Read)));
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
    m_progressBar->setVisible(m_session->progressVisible());
}

void MainWindow::selectAllClicked()
{
    m_session->selectAll(m_check1->isChecked());
}

void MainWindow::toolbarClicked(const QString& key)
{
    m_session->setAnyChecked(false);
    m_session->setCurrentRow(0);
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
        endProgram();
    } else if (key == QLatin1String("help")) {
        LinkOpener::openWeb(QString::fromUtf8(ProductInfo::kHelpPage));
    } else if (key == QLatin1String("me")) {
        aboutCommand();
    } else if (key == QLatin1String("gm")) {
        switch (m_session->tamper()->tamperCommand()) {
        case TamperBaseline::Command::MonitoringOff:
            MessageBox::show(QStringLiteral("激活挂马检测前，必须先激活监测状态！"));
            break;
        case TamperBaseline::Command::NothingTicked:
            MessageBox::show(QStringLiteral("请选择你需要挂马监测网站！"));
            break;
        case TamperBaseline::Command::Done:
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
    SiteList* sites = m_session->sites();
    const SiteList::Outcome saved = sites->removeChecked();
    m_session->setCurrentRow(sites->siteCount());
    if (!saved.ok)
        MessageBox::show(QStringLiteral("无法保存网站列表文件 web.ini，网站未删除：%1")
                             .arg(OsErrorText::describe(saved.kind, saved.error)));
}

void MainWindow::editCommand()
{
    SiteTable* table = m_session->table();
    int found = 0;
    for (int r = 1; r <= table->count(); ++r) {
        if (table->isChecked(r)) {
            found = r;
            break;
        }
    }
    if (found == 0) {
        m_session->setCurrentRow(table->count());
        MessageBox::show(QStringLiteral("请选择需要编辑的网站！"));
        return;
    }
    m_session->setCurrentRow(found);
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
        window = new ChangeWindow(ref->name, ref->url, ref->evidence);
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
    const SiteRowRef ref = row.lock();
    SiteTable* table = m_session->table();
    if (!ref || table->numberOf(ref) == 0)
        return; // removed while the window was open
    ref->evidence.setBaseline(page, fetched);
    // As after a snapshot; a row whose check was switched off stays off.
    if (ref->tamper != TamperState::Off)
        ref->tamper = TamperState::Armed;
    table->changed(ref, SiteTable::Field::Tamper);
}

void MainWindow::showRowMenu(const QPoint& pos)
{
    const QModelIndex index = m_listView->indexAt(pos);
    const SiteRowRef row = index.isValid() ? m_session->table()->at(index.row() + 1) : nullptr;
    m_menuRow = row;
    m_viewChanges->setEnabled(row && row->evidence.hasChange());
    m_rowMenu->popup(m_listView->viewport()->mapToGlobal(pos));
}

void MainWindow::placeWindow(QWidget* window, int topTwips, int leftTwips)
{
    // Relative to the main window's outer top-left corner: Top first, then Left.
    const QPoint origin = frameGeometry().topLeft();
    window->move(window->frameGeometry().x(), origin.y() + twips(topTwips));
    window->move(origin.x() + twips(leftTwips), origin.y() + twips(topTwips));
    window->show();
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

void MainWindow::closeEvent(QCloseEvent* event)
{
    QList<QWidget*> others = {m_addWindow, m_editWindow, m_aboutWindow, m_emailWindow,
                              m_pushWindow};
    for (const OpenChangeWindow& open : m_changeWindows)
        others.append(open.window);
    for (QWidget* w : others) {
        if (w)
            w->close();
    }
    event->accept();
    // A pass or a snapshot may be waiting in a nested loop; do not let the
    // program linger until its fetch times out.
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
            (watched == m_progressBar || watched == m_panelJs || watched == m_panelJs1)) {
            LinkOpener::openWeb(QString::fromUtf8(ProductInfo::kDownloadPage));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
