#pragma once

#include "Result.h"

#include <QObject>
#include <QString>

class MainStatusBar;
class QAction;
class QWidget;
class SiteGroups;
class SiteList;

// "撤销" (Ctrl+Z, and a button in the status bar beside "已删除 N 个网站"):
// takes the latest delete or import of the list, or the latest move of
// sites between groups, back. No question comes
// before a delete: ticking is the choice, and the way back is here instead.
class ListUndo : public QObject
{
    Q_OBJECT
public:
    ListUndo(SiteList* sites, MainStatusBar* status, QWidget* window);

    QAction* action() const { return m_action; }
    void undo();
    // Tells what a delete came to and offers its undo.
    void afterDelete(const Result<void>& saved);
    // Tells what a change of `count` sites' settings came to and offers its undo.
    void afterChange(const Result<void>& saved, int count);
    // The list's undo changed elsewhere (an import).
    void refresh();
    // The groups whose moves it takes back too.
    void setGroups(SiteGroups* groups) { m_groups = groups; }
    // Tells a move between groups and offers its undo.
    void afterGroupMove(int count, const QString& group);

private:
    void updateAction();

    SiteList* m_sites;
    MainStatusBar* m_status;
    QAction* m_action;
    QWidget* m_panel;
    // The message beside which the button shows: the latest delete's or change's.
    QString m_offerMessage;
    SiteGroups* m_groups = nullptr;
    bool m_groupMoveLatest = false; // the undo takes a move between groups back
};
