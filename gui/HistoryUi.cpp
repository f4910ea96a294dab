/*
 * Adds the history features to the main window and keeps them in step with the store's status.
 * applyStatus enables the menu actions and starts the periodic refresh once the store is ready.
 * Each refresh reads the 24-hour figures on a pool thread and hands them back to the UI thread,
 * where they replace m_dayUptime, the cache the tool tip reads. Windows are opened on demand and
 * tracked through QPointers, because a history window deletes itself when closed.
 */
#include "HistoryUi.h"

#include "HistoryText.h"
#include "HistoryWindow.h"
#include "MainWindow.h"
#include "SiteTableModel.h"
#include "UptimeReportWindow.h"
#include "history/HistoryReader.h"
#include "history/HistoryStore.h"
#include "history/HistoryTime.h"
#include "monitor/MonitorSession.h"
#include "sites/SiteTable.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QMenu>
#include <QStatusBar>
#include <QThreadPool>
#include <QTimer>
#include <QTreeView>

namespace {
// The tip's figure is a glance, not a measurement: read every few minutes.
constexpr int kRefreshMs = 5 * 60 * 1000;
} // namespace

HistoryUi::HistoryUi(MainWindow* window, HistoryStore* store)
    : QObject(window), m_window(window), m_store(store)
{
    QMenu* menu = window->rowMenu();
    m_viewHistory = menu->addAction(QStringLiteral("查看历史…"));
    m_viewHistory->setObjectName(QStringLiteral("viewHistory"));
    connect(m_viewHistory, &QAction::triggered, this, [this] {
        // The row may have moved since the menu opened.
        if (const SiteRowRef row = m_window->menuRow())
            openHistoryWindow(m_window->session()->table()->numberOf(row));
    });
    m_openReport = menu->addAction(QStringLiteral("可用率报告…"));
    m_openReport->setObjectName(QStringLiteral("uptimeReport"));
    connect(m_openReport, &QAction::triggered, this, &HistoryUi::openReportWindow);

    // The view is looked up by object name; if it is not found, the menu action still opens the
    // history.
    if (auto* view = window->findChild<QTreeView*>(QStringLiteral("ListView1"))) {
        connect(view, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
            // View rows count from 0, while openHistoryWindow takes row numbers from 1.
            if (index.isValid() && index.column() == SiteTableModel::ColStatus)
                openHistoryWindow(index.row() + 1);
        });
    }

    // The tip reads the cached figures and adds nothing for a site that has none yet or no counted
    // check, so hovering never waits for the database.
    window->model()->setStatusToolTipExtra([this](const SiteRow& row) {
        const auto it = m_dayUptime.constFind(row.id);
        if (it == m_dayUptime.constEnd() || it->percent() < 0)
            return QString();
        return QStringLiteral("24小时可用率：%1").arg(HistoryText::percent(*it));
    });

    connect(store, &HistoryStore::statusChanged, this, &HistoryUi::applyStatus);
    m_refresh = new QTimer(this);
    m_refresh->setInterval(kRefreshMs);
    connect(m_refresh, &QTimer::timeout, this, &HistoryUi::refreshDayUptime);
    // The store may have left Closed before the connection above was made, and that signal would
    // be missed. This comes last because applyStatus uses both actions and the timer.
    if (store->status() != HistoryStatus::Closed)
        applyStatus(store->status(), store->problem(), store->problemDetail());
}

HistoryWindow* HistoryUi::historyWindow(SiteId site) const
{
    return m_windows.value(site);
}

UptimeReportWindow* HistoryUi::reportWindow() const
{
    return m_reportWindow;
}

HistoryWindow* HistoryUi::openHistoryWindow(int row)
{
    const SiteRowRef site = m_window->session()->table()->at(row);
    if (!site || site->id == kNoSite || !m_store)
        return nullptr;
    // The entry turns null when its window is closed and deleted, so a second call raises a window
    // that is still open and builds a new one otherwise.
    QPointer<HistoryWindow>& window = m_windows[site->id];
    if (!window) {
        window = new HistoryWindow(m_store->path(), site->id, site->name, site->url, m_window);
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

UptimeReportWindow* HistoryUi::openReportWindow()
{
    if (!m_store)
        return nullptr;
    if (!m_reportWindow) {
        m_reportWindow =
            new UptimeReportWindow(m_store->path(), m_window->session()->table(), m_window);
    }
    m_reportWindow->show();
    m_reportWindow->raise();
    m_reportWindow->activateWindow();
    return m_reportWindow;
}

void HistoryUi::refreshDayUptime()
{
    if (!m_store || m_store->status() != HistoryStatus::Ready)
        return;
    // Path and time are copied here because the worker must not touch the store or this object.
    const QString path = m_store->path();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QPointer<HistoryUi> self(this);
    QThreadPool::globalInstance()->start([self, path, now] {
        const QHash<SiteId, UptimeFigure> figures =
            HistoryReader(path).uptimeOfAll(now - HistoryTime::kDayMs, now);
        // Posted to the application object, which does not depend on this one still existing. self
        // is tested on the UI thread, where the object lives, so it cannot vanish between the test
        // and its use.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, figures] {
                if (!self)
                    return;
                // The whole map is replaced, so sites without figures in the new reading drop out.
                self->m_dayUptime = figures;
                emit self->dayUptimeRefreshed();
            },
            Qt::QueuedConnection);
    });
}

void HistoryUi::applyStatus(HistoryStatus status, HistoryProblem problem, const QString& detail)
{
    const bool ready = status == HistoryStatus::Ready;
    m_viewHistory->setEnabled(ready);
    m_openReport->setEnabled(ready);
    if (ready) {
        // The timer first fires after a full interval, so the first figures are read right away.
        refreshDayUptime();
        m_refresh->start();
        return;
    }
    m_refresh->stop();
    // Only Disabled brings a message; it has no timeout and stays until another replaces it.
    if (status == HistoryStatus::Disabled) {
        if (auto* bar = m_window->findChild<QStatusBar*>(QStringLiteral("StatusBar1")))
            bar->showMessage(HistoryText::problem(problem, detail));
    }
}
