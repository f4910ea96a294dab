/*
 * Lists the site groups with their counts and lets the operator create, rename, delete and fill
 * them through menus, dialogs and drag and drop. Edits go to SiteGroups, whose changed signal
 * rebuilds the list at once; signals from the table rebuild it through a timer. Sites travel as
 * ids rather than rows, and the menu and the drop both end in moveSites. One event filter watches
 * two viewports: the table's, to start a drag, and the list's, to take the drop. Failures are
 * shown in a message box, successes are told by signals.
 */
#include "GroupPanel.h"

#include "MessageBox.h"
#include "OsErrorText.h"
#include "RowMenu.h"
#include "dialogs/GroupChannelsWindow.h"
#include "sites/SiteGroups.h"
#include "sites/SiteTable.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTreeView>
#include <QVBoxLayout>

namespace {
// The item of the sites in no group has this name; a group never has it,
// since names are trimmed and never empty.
const QString kNoGroup;

// The caller's name is used for NotFound alone; Taken reads the conflicting name from the error.
// Kinds not listed are reported as a failure to save.
QString failureText(const Error& error, const QString& name)
{
    switch (error.kind) {
    case ErrorKind::Empty:
        return QStringLiteral("分组名称不能为空");
    case ErrorKind::Taken:
        return QStringLiteral("已有名为“%1”的分组").arg(error.text);
    case ErrorKind::NotFound:
        return QStringLiteral("分组“%1”已不存在").arg(name);
    default:
        return QStringLiteral("无法保存网站设置文件 sites.json：%1")
            .arg(OsErrorText::describe(error.kind, error.text));
    }
}
} // namespace

GroupPanel::GroupPanel(SiteGroups* groups, SiteTable* table, QTreeView* view, QWidget* parent)
    : QWidget(parent), m_groups(groups), m_table(table), m_view(view), m_list(new QListWidget(this))
{
    setObjectName(QStringLiteral("groupPanel"));
    m_list->setObjectName(QStringLiteral("groupList"));
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setAcceptDrops(true);
    // Drag events arrive at the viewport, not at the list around it, so the viewport has to accept
    // drops and carry the filter.
    m_list->viewport()->setAcceptDrops(true);
    m_list->viewport()->installEventFilter(this);
    // Both viewport pointers serve only for comparison with the watched object in eventFilter,
    // which clears them when the viewport is destroyed.
    m_listViewport = m_list->viewport();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    connect(m_list, &QListWidget::customContextMenuRequested, this, &GroupPanel::showMenu);
    connect(m_list, &QListWidget::itemClicked, this, &GroupPanel::selectGroupRows);
    // Rows are dragged out of the table by hand: the table's model stays as it is.
    m_view->viewport()->installEventFilter(this);
    m_viewViewport = m_view->viewport();

    // The counts follow the checks at most twice a second: a pass over
    // thousands of rows changes them row by row.
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(500);
    connect(&m_refresh, &QTimer::timeout, this, &GroupPanel::refresh);
    // A running timer is left alone. Changes at 0, 100 and 400 ms give one refresh at 500 ms;
    // restarting it each time would put the refresh off for as long as changes kept coming.
    const auto later = [this] {
        if (!m_refresh.isActive())
            m_refresh.start();
    };
    connect(m_table, &SiteTable::rowsChanged, this, later);
    connect(m_table, &SiteTable::rowsInserted, this, later);
    connect(m_table, &SiteTable::rowsRemoved, this, later);
    connect(m_table, &SiteTable::reset, this, later);
    connect(m_groups, &SiteGroups::changed, this, &GroupPanel::refresh);
    refresh();
}

// True while at least one group exists, as of the last refresh.
bool GroupPanel::wanted() const
{
    return m_wanted;
}

void GroupPanel::refreshNow()
{
    // A refresh already due would only repeat this one.
    m_refresh.stop();
    refresh();
}

void GroupPanel::refresh()
{
    const QList<SiteGroup> groups = m_groups->groups();
    const QHash<QString, SiteGroups::Count> counts = m_groups->counts();
    // Remembered by name, because clear deletes the items and a group may come back in another
    // row.
    const QString current = groupAt(m_list->currentItem());
    m_list->clear();
    const auto add = [this, &counts](const QString& name, const QString& shown) {
        const SiteGroups::Count c = counts.value(name);
        const QString text =
            c.atFault > 0
                ? QStringLiteral("%1（%2 个，%3 个异常）").arg(shown).arg(c.sites).arg(c.atFault)
                : QStringLiteral("%1（%2 个）").arg(shown).arg(c.sites);
        auto* item = new QListWidgetItem(text, m_list);
        // The shown text has the counts in it, so the bare name is kept beside it for groupAt to
        // read.
        item->setData(Qt::UserRole, name);
        item->setData(Qt::UserRole + 1, c.sites);
        item->setData(Qt::UserRole + 2, c.atFault);
        if (c.atFault > 0)
            item->setForeground(QColor(0xC0, 0, 0));
        item->setToolTip(text);
    };
    for (const SiteGroup& g : groups)
        add(g.name, g.name);
    add(kNoGroup, QStringLiteral("未分组"));
    // Making a row current from code does not emit itemClicked, so the table's selection stays as
    // the operator left it.
    for (int i = 0; i < m_list->count(); ++i)
        if (groupAt(m_list->item(i)) == current)
            m_list->setCurrentRow(i);
    // The panel is visible only while there is a group. The signal goes out on a change alone,
    // since refresh runs again and again during checks.
    const bool wanted = !groups.isEmpty();
    if (wanted != m_wanted) {
        m_wanted = wanted;
        setVisible(wanted);
        emit wantedChanged();
    }
}

// No item and the item of the ungrouped sites give the same name, so a caller to whom the
// difference matters has to test the item itself, as showMenu does.
QString GroupPanel::groupAt(QListWidgetItem* item) const
{
    return item ? item->data(Qt::UserRole).toString() : QString();
}

void GroupPanel::selectGroupRows(QListWidgetItem* item)
{
    if (!item)
        return;
    const QString group = groupAt(item);
    // The table may show its rows through a filter or a sort: each row is
    // found from the table's own model up through them.
    QList<const QAbstractProxyModel*> proxies;
    const QAbstractItemModel* source = m_view->model();
    // The walk goes from the view down to the table's model, and prepend turns the order round.
    // For a sort over a filter it meets the sort first and leaves filter, sort: the order in which
    // mapFromSource must be applied.
    while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(source)) {
        proxies.prepend(proxy);
        source = proxy->sourceModel();
    }
    // Table numbers start at 1 and model rows at 0, so site number 1 is row 0. A row that a filter
    // hides comes out as an invalid index.
    const auto shown = [&](int number, int column) {
        QModelIndex index = source->index(number - 1, column);
        for (const QAbstractProxyModel* proxy : std::as_const(proxies))
            index = proxy->mapFromSource(index);
        return index;
    };
    // Collected first and applied once, so that the view's selection changes in one step however
    // many rows the group has.
    QItemSelection selection;
    QModelIndex first;
    const int lastColumn = source->columnCount() - 1;
    for (int n = 1; n <= m_table->count(); ++n) {
        if (m_groups->groupOf(m_table->at(n)->id) != group)
            continue;
        const QModelIndex index = shown(n, 0);
        if (!index.isValid())
            continue;
        // The range spans all columns, because selectedSites asks for selectedRows, which leaves
        // out rows selected in part.
        selection.select(index, shown(n, lastColumn));
        if (!first.isValid())
            first = index;
    }
    // With no visible row in the group, this clears the selection.
    m_view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (first.isValid()) {
        // NoUpdate moves the current row without touching the selection just made.
        m_view->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
        m_view->scrollTo(first);
    }
}

void GroupPanel::showMenu(const QPoint& pos)
{
    QListWidgetItem* item = m_list->itemAt(pos);
    // The actions below capture the name, not the item: a refresh while the menu is open deletes
    // the items.
    const QString group = groupAt(item);
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("groupMenu"));
    QAction* add = menu->addAction(QStringLiteral("新建分组…"), this, [this] { askNewGroup(); });
    add->setObjectName(QStringLiteral("addGroupAction"));
    // The empty area and the item of the ungrouped sites offer only a new group, as there is
    // nothing to rename, delete or set channels for.
    if (item && !group.isEmpty()) {
        menu->addAction(QStringLiteral("重命名…"), this, [this, group] { askRename(group); })
            ->setObjectName(QStringLiteral("renameGroupAction"));
        menu->addAction(QStringLiteral("删除分组"), this, [this, group] { deleteGroup(group); })
            ->setObjectName(QStringLiteral("deleteGroupAction"));
        menu->addAction(QStringLiteral("报警渠道…"), this, [this, group] { openChannels(group); })
            ->setObjectName(QStringLiteral("groupChannelsAction"));
    }
    // popup returns at once, so the menu lives on the heap and deletes itself when closed.
    menu->popup(m_list->viewport()->mapToGlobal(pos));
}

// Asks for a name and, when `thenMove` holds sites, moves them to that group. The dialog does not
// block: the work is done in the slot, which runs only when the operator confirms.
void GroupPanel::askNewGroup(const QList<SiteId>& thenMove)
{
    auto* dialog = new QInputDialog(window());
    dialog->setObjectName(QStringLiteral("groupNameDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("新建分组"));
    dialog->setLabelText(QStringLiteral("分组名称："));
    dialog->setOkButtonText(QStringLiteral("确定"));
    dialog->setCancelButtonText(QStringLiteral("取消"));
    connect(dialog, &QInputDialog::textValueSelected, this, [this, thenMove](const QString& name) {
        // A name not yet in use goes straight to moveSites, without add before it. A name in use
        // goes through add, and if that fails the error is shown and the sites stay where they
        // are.
        if (!thenMove.isEmpty() && !m_groups->contains(name.trimmed())) {
            moveSites(thenMove, name);
            return;
        }
        if (const Result<void> added = m_groups->add(name); !added)
            MessageBox::show(failureText(added.error(), name));
        else if (!thenMove.isEmpty())
            moveSites(thenMove, name.trimmed());
    });
    dialog->open();
}

void GroupPanel::askRename(const QString& group)
{
    auto* dialog = new QInputDialog(window());
    dialog->setObjectName(QStringLiteral("groupNameDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("重命名分组"));
    dialog->setLabelText(QStringLiteral("分组名称："));
    dialog->setTextValue(group);
    dialog->setOkButtonText(QStringLiteral("确定"));
    dialog->setCancelButtonText(QStringLiteral("取消"));
    connect(dialog, &QInputDialog::textValueSelected, this, [this, group](const QString& name) {
        // The message gets the old name, because that is the group that may be gone by the time
        // the dialog is confirmed.
        if (const Result<void> renamed = m_groups->rename(group, name); !renamed)
            MessageBox::show(failureText(renamed.error(), group));
    });
    dialog->open();
}

void GroupPanel::deleteGroup(const QString& group)
{
    // Read before the removal, after which the group has no count to look up.
    const int sites = m_groups->counts().value(group).sites;
    if (const Result<void> removed = m_groups->remove(group); !removed) {
        MessageBox::show(failureText(removed.error(), group));
        return;
    }
    emit told(
        QStringLiteral("已删除分组“%1”，其中 %2 个网站不再属于任何分组").arg(group).arg(sites));
}

void GroupPanel::openChannels(const QString& group)
{
    // Stays without a value if no group has this name. The window takes and returns an optional,
    // which keeps "no value" apart from an empty list.
    std::optional<QStringList> chosen;
    for (const SiteGroup& g : m_groups->groups())
        if (g.name == group)
            chosen = g.channels;
    // The local variable hides the widget's window(), hence this->window() for the parent. Without
    // an m_channels callback the window gets an empty list of channels.
    auto* window = new GroupChannelsWindow(
        group, m_channels ? m_channels() : QList<std::pair<QString, QString>>(), chosen,
        this->window());
    window->setAttribute(Qt::WA_DeleteOnClose);
    connect(window, &GroupChannelsWindow::chosen, this,
            [this, group](const std::optional<QStringList>& channels) {
                if (const Result<void> set = m_groups->setChannels(group, channels); !set)
                    MessageBox::show(failureText(set.error(), group));
                else
                    emit told(QStringLiteral("已保存分组“%1”的报警渠道").arg(group));
            });
    window->open();
}

void GroupPanel::moveSites(const QList<SiteId>& sites, const QString& group)
{
    if (sites.isEmpty())
        return;
    if (const Result<void> moved = m_groups->moveSites(sites, group); !moved) {
        MessageBox::show(failureText(moved.error(), group));
        return;
    }
    // The count comes from SiteGroups, not from the length of `sites`. The name is trimmed, since
    // it may come here as typed in the dialog.
    emit moved(m_groups->undoableMoveCount(), group.trimmed());
}

void GroupPanel::fillMoveMenu(QMenu* menu, const QList<SiteId>& sites)
{
    for (const QString& name : m_groups->names())
        menu->addAction(name, this, [this, sites, name] { moveSites(sites, name); });
    // In a menu that is still empty there is nothing to separate, and the new-group entry comes
    // first.
    if (!menu->isEmpty())
        menu->addSeparator();
    menu->addAction(QStringLiteral("新建分组…"), this, [this, sites] { askNewGroup(sites); })
        ->setObjectName(QStringLiteral("moveToNewGroupAction"));
    menu->addAction(QStringLiteral("不属于任何分组"), this,
                    [this, sites] { moveSites(sites, QString()); })
        ->setObjectName(QStringLiteral("ungroupAction"));
}

void GroupPanel::popupMoveMenu(const std::vector<SiteRowRef>& rows)
{
    // The ids are taken now, since the rows may change while the menu is open. Rows without a site
    // id cannot belong to a group and are left out.
    QList<SiteId> sites;
    for (const SiteRowRef& row : rows)
        if (row->id != kNoSite)
            sites.append(row->id);
    auto* menu = new QMenu(window());
    menu->setObjectName(QStringLiteral("moveToGroupMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    fillMoveMenu(menu, sites);
    menu->popup(QCursor::pos());
}

QList<SiteId> GroupPanel::selectedSites() const
{
    QList<SiteId> sites;
    for (const QModelIndex& index : m_view->selectionModel()->selectedRows()) {
        // A view row is not a table number once the view is sorted or filtered, so the number is
        // looked up from the index. A number with no row behind it is skipped.
        const SiteRowRef row = m_table->at(RowMenu::numberAt(index));
        if (row && row->id != kNoSite)
            sites.append(row->id);
    }
    return sites;
}

void GroupPanel::startDrag()
{
    const QList<SiteId> sites = selectedSites();
    if (sites.isEmpty())
        return;
    // One id to a line: sites 3 and 15 travel as "3\n15\n". The drop splits at the line ends and
    // skips the empty piece after the last one.
    QByteArray ids;
    for (SiteId id : sites)
        ids += QByteArray::number(id) + '\n';
    auto* mime = new QMimeData;
    mime->setData(QLatin1String(kSiteIdsMime), ids);
    auto* drag = new QDrag(m_view);
    drag->setMimeData(mime);
    // Runs its own event loop until the drop or a cancel. The result is not used: the rows stay in
    // the table, and only their group changes.
    drag->exec(Qt::MoveAction);
}

bool GroupPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Clears the pointer, so that a later object at the same address is not taken for the
    // viewport.
    if (event->type() == QEvent::Destroy) {
        if (watched == m_viewViewport)
            m_viewViewport = nullptr;
        if (watched == m_listViewport)
            m_listViewport = nullptr;
        return false;
    }
    // Without groups the panel is hidden and there is nowhere to drop, so the table's mouse events
    // are left alone.
    if (watched == m_viewViewport && m_wanted) {
        if (event->type() == QEvent::MouseButtonPress) {
            // Only noted: the view still gets the press and selects the row by it.
            m_pressAt = static_cast<QMouseEvent*>(event)->position().toPoint();
        } else if (event->type() == QEvent::MouseMove) {
            auto* move = static_cast<QMouseEvent*>(event);
            // The drag starts from a selected row once the pointer has gone far enough. With a
            // distance of 10, a press at (100, 50) and a move to (106, 54) give 6 + 4 = 10, which
            // is enough.
            if ((move->buttons() & Qt::LeftButton) &&
                (move->position().toPoint() - m_pressAt).manhattanLength() >=
                    QApplication::startDragDistance() &&
                m_view->selectionModel()->isSelected(m_view->indexAt(m_pressAt))) {
                startDrag();
                // Keeps the view from also using this move to extend its selection.
                return true;
            }
        }
        return false;
    }
    if (watched != m_listViewport)
        return false;
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        // Drag enter and move events both derive from QDropEvent, so one cast serves both.
        auto* drag = static_cast<QDropEvent*>(event);
        const bool ours = drag->mimeData()->hasFormat(QLatin1String(kSiteIdsMime)) &&
                          m_list->itemAt(drag->position().toPoint());
        if (ours)
            drag->acceptProposedAction();
        else
            drag->ignore();
        // Taken here in either case, or the list's own handling would overrule the answer.
        return true;
    }
    if (event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        QListWidgetItem* item = m_list->itemAt(drop->position().toPoint());
        if (!item || !drop->mimeData()->hasFormat(QLatin1String(kSiteIdsMime)))
            return true;
        QList<SiteId> sites;
        for (const QByteArray& id : drop->mimeData()->data(QLatin1String(kSiteIdsMime)).split('\n'))
            if (!id.isEmpty())
                sites.append(id.toLongLong());
        // The group's name is read while the call below is being queued, because a refresh may
        // delete the item before the call runs.
        drop->acceptProposedAction();
        // After the drag's own loop has ended.
        QMetaObject::invokeMethod(
            this, [this, sites, group = groupAt(item)] { moveSites(sites, group); },
            Qt::QueuedConnection);
        return true;
    }
    return false;
}
