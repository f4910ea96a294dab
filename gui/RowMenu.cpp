/*
 * Builds the context menu in sections and gives its commands the rows they act on. Each row
 * command is wrapped so that it looks up its target when triggered, not when added, which lets one
 * action serve both the menu and its key. popup() stores the row under the mouse and marks the
 * menu active; from then until just after the menu hides, targetRow() answers with that row, and
 * otherwise with the view's current one. Row numbers count from 1 and are those of the table,
 * whatever proxies lie between it and the view.
 */
#include "RowMenu.h"

#include "sites/SiteTable.h"

#include <QAbstractProxyModel>
#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

RowMenu::RowMenu(SiteTable* table, QTreeView* view, QWidget* window)
    : QObject(window), m_table(table), m_view(view), m_window(window), m_menu(new QMenu(window))
{
    m_menu->setObjectName(QStringLiteral("rowMenu"));
    // The two separators serve as insertion marks: insert() puts actions in front of them, so each
    // section keeps the order of adding.
    m_changesEnd = m_menu->addSeparator();
    m_rowsEnd = m_menu->addSeparator();
    connect(m_menu, &QMenu::aboutToHide, this, [this] {
        // The chosen action runs right after the menu hides; the keys act on the current row
        // again from then on.
        QTimer::singleShot(0, this, [this] { m_menuActive = false; });
    });
}

QAction* RowMenu::insert(Part part, QAction* action)
{
    switch (part) {
    case Part::Changes:
        m_menu->insertAction(m_changesEnd, action);
        break;
    case Part::Rows:
        m_menu->insertAction(m_rowsEnd, action);
        break;
    case Part::Keys: {
        // Before the first submenu.
        QAction* before = nullptr;
        // Keys follow m_rowsEnd. Looking for the first submenu lets them be added before or after
        // the submenus and still stand above them.
        const QList<QAction*> all = m_menu->actions();
        for (qsizetype i = all.indexOf(m_rowsEnd) + 1; i < all.size() && !before; ++i) {
            if (all.at(i)->menu())
                before = all.at(i);
        }
        // With no submenu yet `before` is null, and insertAction() then appends at the end.
        m_menu->insertAction(before, action);
        break;
    }
    }
    m_actions.append(action);
    return action;
}

QAction* RowMenu::addCommand(Part part, const char* name, const QString& text,
                             const QKeySequence& key, std::function<void()> act, RowTest enabledFor)
{
    auto* action = new QAction(text, m_menu);
    action->setObjectName(QString::fromUtf8(name));
    if (!key.isEmpty()) {
        action->setShortcut(key);
        // Heard while the focus is in the window or one of its children.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // Shown in the menu, and heard in the window.
        m_window->addAction(action);
    }
    connect(action, &QAction::triggered, this, std::move(act));
    // An action without a test is not touched when the menu opens.
    if (enabledFor)
        m_enabling.push_back({action, std::move(enabledFor)});
    return insert(part, action);
}

QAction* RowMenu::addRowAction(Part part, const char* name, const QString& text,
                               const QKeySequence& key, RowCommand act, RowTest enabledFor)
{
    return addCommand(
        part, name, text, key,
        [this, act = std::move(act)] {
            // Without a target, as when the menu was opened below the last row, the command does
            // nothing.
            if (const SiteRowRef row = targetRow())
                act(row);
        },
        std::move(enabledFor));
}

QAction* RowMenu::addRowsAction(Part part, const char* name, const QString& text,
                                const QKeySequence& key, RowsCommand act, RowTest enabledFor)
{
    return addCommand(
        part, name, text, key,
        [this, act = std::move(act)] {
            // The rows are collected at this moment, so a selection changed since the action was
            // added counts.
            if (const std::vector<SiteRowRef> rows = targetRows(); !rows.empty())
                act(rows);
        },
        std::move(enabledFor));
}

QAction* RowMenu::addWindowKey(const char* name, const QString& text, const QKeySequence& key,
                               std::function<void()> act)
{
    auto* action = new QAction(text, m_window);
    action->setObjectName(QString::fromUtf8(name));
    action->setShortcut(key);
    connect(action, &QAction::triggered, this, std::move(act));
    addWindowKey(action);
    return action;
}

// The shortcut must be set before this call, since it decides where the key is heard. The action's
// own connection is left as the caller made it.
void RowMenu::addWindowKey(QAction* action)
{
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // Space belongs to whichever control has the focus; on the table it ticks.
    if (action->shortcut() == QKeySequence(Qt::Key_Space)) {
        // WidgetShortcut limits the key to the view itself having the focus, so Space still works
        // in buttons and text boxes.
        action->setShortcutContext(Qt::WidgetShortcut);
        m_view->addAction(action);
    } else {
        m_window->addAction(action);
    }
    insert(Part::Keys, action);
}

QMenu* RowMenu::addSubmenu(const QString& text)
{
    QMenu* sub = m_menu->addMenu(text);
    return sub;
}

QAction* RowMenu::action(const QString& objectName) const
{
    // Finds what went through insert(); the separators, the submenus and the actions inside them
    // are not in this list.
    for (QAction* a : m_actions) {
        if (a->objectName() == objectName)
            return a;
    }
    return nullptr;
}

int RowMenu::numberAt(const QModelIndex& index)
{
    QModelIndex source = index;
    // Unwinds one proxy per turn, since sorting or filtering shifts the rows. An invalid index has
    // no model, ends the loop at once and gives 0; source row 0 gives 1.
    while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(source.model()))
        source = proxy->mapToSource(source);
    return source.isValid() ? source.row() + 1 : 0;
}

SiteRowRef RowMenu::targetRow() const
{
    // The reference is weak: if the row has gone since the menu opened, the result is null rather
    // than the current row, so no other row is hit by mistake.
    if (m_menuActive)
        return m_menuRow.lock();
    const QModelIndex current = m_view->currentIndex();
    return current.isValid() ? m_table->at(numberAt(current)) : nullptr;
}

std::vector<SiteRowRef> RowMenu::targetRows() const
{
    const SiteRowRef target = targetRow();
    if (!target)
        return {};
    std::vector<SiteRowRef> rows;
    // The selection counts only if the target is part of it. With rows 2, 5 and 7 selected, target
    // 5 gives all three, while target 3 gives row 3 alone.
    bool targetSelected = false;
    if (const QItemSelectionModel* selection = m_view->selectionModel()) {
        QList<int> numbers;
        for (const QModelIndex& index : selection->selectedRows())
            numbers.append(numberAt(index));
        // In the file's order, whatever order the view shows them in.
        std::sort(numbers.begin(), numbers.end());
        for (int number : numbers) {
            if (SiteRowRef row = m_table->at(number)) {
                targetSelected = targetSelected || row == target;
                rows.push_back(std::move(row));
            }
        }
    }
    if (!targetSelected)
        return {target};
    return rows;
}

void RowMenu::popup(const QPoint& pos)
{
    const QModelIndex index = m_view->indexAt(pos);
    const SiteRowRef row = index.isValid() ? m_table->at(numberAt(index)) : nullptr;
    // Set before the menu shows, because popup() on the QMenu returns without waiting for a
    // choice.
    m_menuRow = row;
    m_menuActive = true;
    // Every test runs at each opening and must cope with a null row.
    for (const Enabling& e : m_enabling)
        e.action->setEnabled(e.test(row));
    // Opened on a row among the selected ones, the menu keeps the selection
    // for the commands on several rows.
    if (QItemSelectionModel* selection = m_view->selectionModel(); row && selection) {
        // On a selected row only the current index moves; on another row the selection becomes
        // that row alone, so what is highlighted matches what the commands will act on.
        selection->setCurrentIndex(index, selection->isSelected(index)
                                              ? QItemSelectionModel::NoUpdate
                                              : QItemSelectionModel::ClearAndSelect |
                                                    QItemSelectionModel::Rows);
    }
    m_menu->popup(m_view->viewport()->mapToGlobal(pos));
}
