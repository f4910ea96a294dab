#pragma once

#include "sites/SiteRow.h"

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPoint>

#include <functional>
#include <vector>

class QAction;
class QMenu;
class QModelIndex;
class QTreeView;
class QWidget;
class SiteTable;

// The site table's context menu ("rowMenu") and the window's keys listed in
// it. Its parts, top to bottom: what changed on the row, the commands on the
// row (or on the selected rows), the window's own keys, then submenus such as
// "设置". A command added here is in the menu and, with a key, heard in the
// whole window; it acts on the row the menu was opened on while the menu is
// open, else on the table's current row.
class RowMenu : public QObject
{
    Q_OBJECT
public:
    using RowCommand = std::function<void(const SiteRowRef&)>;
    using RowsCommand = std::function<void(const std::vector<SiteRowRef>&)>;
    using RowTest = std::function<bool(const SiteRowRef&)>;
    enum class Part
    {
        Changes,
        Rows,
        Keys,
    };

    RowMenu(SiteTable* table, QTreeView* view, QWidget* window);

    QMenu* menu() const { return m_menu; }

    // A command on one row. `enabledFor`, when given, is asked as the menu
    // opens (with no row when it opens below the last one).
    QAction* addRowAction(Part part, const char* name, const QString& text, const QKeySequence& key,
                          RowCommand act, RowTest enabledFor = {});
    // A command on the selected rows (the target row alone when it is not
    // among them).
    QAction* addRowsAction(Part part, const char* name, const QString& text,
                           const QKeySequence& key, RowsCommand act, RowTest enabledFor = {});
    // A key of the window's, listed in the menu so that it can be found;
    // Space is heard on the table only, where it belongs to the table.
    QAction* addWindowKey(const char* name, const QString& text, const QKeySequence& key,
                          std::function<void()> act);
    void addWindowKey(QAction* action);
    // Below the keys.
    QMenu* addSubmenu(const QString& text);

    // The action named `objectName`, among the menu's and the keys'.
    QAction* action(const QString& objectName) const;
    // The row the menu was last opened on.
    SiteRowRef menuRow() const { return m_menuRow.lock(); }
    SiteRowRef targetRow() const;
    std::vector<SiteRowRef> targetRows() const;
    // Opens the menu on the row at `pos` of the table's viewport.
    void popup(const QPoint& pos);

    // The row number a view's index shows, through any model between.
    static int numberAt(const QModelIndex& index);

private:
    QAction* insert(Part part, QAction* action);
    QAction* addCommand(Part part, const char* name, const QString& text, const QKeySequence& key,
                        std::function<void()> act, RowTest enabledFor);

    SiteTable* m_table;
    QTreeView* m_view;
    QWidget* m_window;
    QMenu* m_menu;
    QAction* m_changesEnd;
    QAction* m_rowsEnd;
    QList<QAction*> m_actions;
    struct Enabling
    {
        QAction* action;
        RowTest test;
    };
    std::vector<Enabling> m_enabling;
    SiteRowWeak m_menuRow;
    // The menu is open (or an action of it is running): its actions act on m_menuRow.
    bool m_menuActive = false;
};
