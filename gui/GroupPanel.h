#pragma once

#include "sites/SiteId.h"
#include "sites/SiteRow.h"

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

class AlertService;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QTreeView;
class SiteGroups;
class SiteTable;

// The groups beside the table ("groupPanel", its list "groupList"): each
// group with its number of sites and of sites at fault, then the sites in
// none. Shown only while a group exists, so that a list without groups looks
// as it always did. A click selects the group's rows in the table; rows
// dragged from the table onto a group move there; the list's menu adds,
// renames and deletes groups and chooses a group's alert channels.
class GroupPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr const char* kSiteIdsMime = "application/x-duvidar-site-ids";

    GroupPanel(SiteGroups* groups, SiteTable* table, QTreeView* view, QWidget* parent);

    QListWidget* list() const { return m_list; }
    // Whether it takes room beside the table: some group exists.
    bool wanted() const;
    // The channels a group may choose, by key and title; asked when its
    // window opens.
    void setChannels(std::function<QList<std::pair<QString, QString>>()> channels)
    {
        m_channels = std::move(channels);
    }

    // The commands, also for the row menu and tests.
    void askNewGroup(const QList<SiteId>& thenMove = {});
    void askRename(const QString& group);
    void deleteGroup(const QString& group);
    void openChannels(const QString& group);
    // Moves the sites and tells it, with the undo, in the status bar.
    void moveSites(const QList<SiteId>& sites, const QString& group);
    // The menu of groups to move the selected rows to.
    void fillMoveMenu(QMenu* menu, const QList<SiteId>& sites);
    // That menu for the rows, at the pointer ("moveToGroupMenu").
    void popupMoveMenu(const std::vector<SiteRowRef>& rows);
    // The list's texts as shown now (counts brought up to date first).
    void refreshNow();

signals:
    // A move happened (for the undo and the status bar).
    void moved(int count, const QString& group);
    void told(const QString& text);
    // Room beside the table came or went.
    void wantedChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void showMenu(const QPoint& pos);
    void selectGroupRows(QListWidgetItem* item);
    QString groupAt(QListWidgetItem* item) const;
    QList<SiteId> selectedSites() const;
    void startDrag();

    SiteGroups* m_groups;
    SiteTable* m_table;
    QTreeView* m_view;
    QListWidget* m_list;
    // The two viewports watched, kept from when the filter was set: while a
    // view is being destroyed its events still come here, and it is no
    // longer a view to ask for its viewport.
    QObject* m_viewViewport = nullptr;
    QObject* m_listViewport = nullptr;
    QTimer m_refresh;
    bool m_wanted = false;
    QPoint m_pressAt;
    std::function<QList<std::pair<QString, QString>>()> m_channels;
};
