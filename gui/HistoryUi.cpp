/*
 * Connects the history store to the main window: menu actions, a double-click and a tool tip on
 * one side, the store's signals on the other. Recorded checks are collected in m_checked until the
 * store reports them written; then a pool thread reads the uptime of those sites and posts the
 * result back, where it goes into m_dayUptime for the tool tip. A timer reads every site again
 * while the history is kept. applyStatus switches the actions and the timer on and off as the
 * store's status changes. The object's members are touched on the UI thread, not by the pool
 * thread.
 */
#include "HistoryUi.h"

#include "HistoryText.h"
#include "HistoryWindow.h"
#include "InspectionFigures.h"
#include "MainWindow.h"
#include "RowMenu.h"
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
#include <utility>

namespace {
// Every site's figure is read again now and then, so that old checks leave
// it although the site is no longer checked; a checked site's is read as
// soon as its check is on disk.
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

    if (auto* view = window->findChild<QTreeView*>(QStringLiteral("ListView1"))) {
        connect(view, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
            if (index.isValid() && index.column() == SiteTableModel::ColStatus)
                openHistoryWindow(RowMenu::numberAt(index));
        });
    }

    // The tip reads from the figures already in memory, so hovering does not touch the database; a
    // site without a figure, or with a negative percentage, adds no text.
    window->model()->setStatusToolTipExtra([this](const SiteRow& row) {
        const auto it = m_dayUptime.constFind(row.id);
        if (it == m_dayUptime.constEnd() || it->percent() < 0)
            return QString();
        return QStringLiteral("24小时可用率：%1").arg(HistoryText::percent(*it));
    });

    connect(store, &HistoryStore::statusChanged, this, &HistoryUi::applyStatus);
    // A later check of the same site replaces the earlier sequence, so the site waits until its
    // latest check is written.
    connect(store, &HistoryStore::checkRecorded, this,
            [this](SiteId site, quint64 sequence) { m_checked.insert(site, sequence); });
    connect(store, &HistoryStore::written, this, &HistoryUi::refreshChecked);
    m_refresh = new QTimer(this);
    m_refresh->setInterval(kRefreshMs);
    connect(m_refresh, &QTimer::timeout, this, &HistoryUi::refreshDayUptime);
    // The store may have been opened before the connection above was made, and that change would
    // be missed. The timer too is started from applyStatus.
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

// Passes changed notes on to windows already open; a window opened later fetches its note when it
// is created in openHistoryWindow.
void HistoryUi::setInspectionFigures(InspectionFigures* figures)
{
    m_inspection = figures;
    connect(figures, &InspectionFigures::noteChanged, this,
            [this](SiteId site, const QString& note) {
                if (HistoryWindow* window = m_windows.value(site))
                    window->setInspectionNote(note);
            });
}

HistoryWindow* HistoryUi::openHistoryWindow(int row)
{
    const SiteRowRef site = m_window->session()->table()->at(row);
    if (!site || site->id == kNoSite || !m_store)
        return nullptr;
    // The entry is made if missing and holds null at first. It also turns null when its window is
    // destroyed, so the same test covers a first opening and a reopening. Being a reference into
    // the hash, it must not be used after another insertion.
    QPointer<HistoryWindow>& window = m_windows[site->id];
    if (!window) {
        window = new HistoryWindow(m_store->path(), site->id, site->name, site->url, m_window);
        if (m_inspection)
            window->setInspectionNote(m_inspection->note(site->id));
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
    if (!m_store || m_store->status() == HistoryStatus::Closed ||
        m_store->status() == HistoryStatus::Disabled)
        return;
    m_checked.clear();
    readUptime({});
}

void HistoryUi::refreshChecked(quint64 upTo)
{
    // Kept as the highest value seen, because a call that arrives during a reading returns early
    // and its upTo is needed when the reading ends.
    m_writtenUpTo = std::max(m_writtenUpTo, upTo);
    if (m_reading) {
        // One reading at a time: the next one takes what came meanwhile.
        m_readAgain = true;
        return;
    }
    QList<SiteId> sites;
    for (auto it = m_checked.begin(); it != m_checked.end();) {
        // With upTo at 40, a site last checked at 38 is read now, while one at 41 stays for a
        // later call.
        if (it.value() <= upTo) {
            sites.append(it.key());
            it = m_checked.erase(it);
        } else {
            ++it;
        }
    }
    // The test is needed because an empty list would make readUptime read every site.
    if (!sites.isEmpty())
        readUptime(sites);
}

// Every site when `sites` is empty.
void HistoryUi::readUptime(const QList<SiteId>& sites)
{
    // Path and time are taken here so that the worker needs nothing from this object or the store;
    // one time also gives all sites the same 24-hour span.
    const QString path = m_store->path();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The worker only carries this pointer along. It is tested and followed back on the UI thread,
    // since the object may be destroyed while the reading runs.
    QPointer<HistoryUi> self(this);
    m_reading = true;
    QThreadPool::globalInstance()->start([self, path, now, sites] {
        HistoryReader reader(path);
        QHash<SiteId, UptimeFigure> figures;
        if (sites.isEmpty()) {
            figures = reader.uptimeOfAll(now - HistoryTime::kDayMs, now);
        } else {
            for (const SiteId site : sites)
                figures.insert(site, reader.uptime(site, now - HistoryTime::kDayMs, now));
        }
        const bool all = sites.isEmpty();
        // Posted to the application object, which does not depend on this one still being there;
        // the queued call runs in the application's thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, figures, all] {
                if (!self)
                    return;
                // A full reading replaces the hash, so sites missing from the result lose their
                // old figure; a partial one overwrites just the sites it read.
                if (all)
                    self->m_dayUptime = figures;
                else
                    self->m_dayUptime.insert(figures);
                // Must be cleared before refreshChecked is called, or that call would take the
                // reading as still running and put itself off again.
                self->m_reading = false;
                if (std::exchange(self->m_readAgain, false) && self->m_store)
                    self->refreshChecked(self->m_writtenUpTo);
                emit self->dayUptimeRefreshed();
            },
            Qt::QueuedConnection);
    });
}

void HistoryUi::applyStatus(HistoryStatus status, HistoryProblem problem, const QString& detail)
{
    const bool kept = status == HistoryStatus::Ready || status == HistoryStatus::Stalled;
    m_viewHistory->setEnabled(kept);
    m_openReport->setEnabled(kept);
    const HistoryStatus before = std::exchange(m_shownStatus, status);
    // Acts only on the change from not kept to kept. Going between Ready and Stalled leaves the
    // timer running and starts no extra full reading.
    if (kept && before != HistoryStatus::Ready && before != HistoryStatus::Stalled) {
        refreshDayUptime();
        m_refresh->start();
    } else if (!kept) {
        m_refresh->stop();
    }
    // Told once, in the panel that keeps it, and as the passing message;
    // a history that writes again takes its notice back, unless another
    // has taken the panel since.
    const QString text = HistoryText::notice(status, problem, detail);
    if (!text.isEmpty()) {
        m_notice = text;
        m_window->showNotice(text);
        m_window->showStatus(text);
    } else if (before == HistoryStatus::Stalled && status == HistoryStatus::Ready) {
        // The panel is cleared only if it still shows the text put there from here; a notice from
        // elsewhere stays.
        if (!m_notice.isEmpty() && m_window->noticeText() == m_notice)
            m_window->showNotice({});
        m_notice.clear();
        m_window->showStatus(QStringLiteral("历史记录已恢复写入 history.sqlite"));
    }
}
