#pragma once

#include "sites/SiteRow.h"

#include <QObject>
#include <QPointer>

class AboutWindow;
class AddSiteWindow;
class EditSitesWindow;
class ListUndo;
class MainStatusBar;
class MonitorSession;
class QWidget;

// What the toolbar's and the row menu's commands on the sites do, and what
// they tell: start/stop, the tamper switch, add, edit, delete, check now,
// and the add, edit and about windows, one of each at most, which go with
// the main window.
class SiteCommands : public QObject
{
    Q_OBJECT
public:
    SiteCommands(MonitorSession* session, MainStatusBar* status, ListUndo* undo, QWidget* main);
    ~SiteCommands() override;

    // The toolbar's: on the ticked rows.
    void startStop();
    void switchTamperOfTicked();
    void add();
    void editTicked();
    void deleteTicked();
    void about();

    // The row menu's: on one row.
    void checkRowNow(const SiteRowRef& row);
    void editRow(const SiteRowRef& row);
    void deleteRow(const SiteRowRef& row);
    void switchTamper(const SiteRowRef& row);

    AddSiteWindow* addWindow() const;
    EditSitesWindow* editWindow() const;
    AboutWindow* aboutWindow() const;
    void closeAll();

private:
    MonitorSession* m_session;
    MainStatusBar* m_status;
    ListUndo* m_undo;
    QWidget* m_main;
    QPointer<AddSiteWindow> m_addWindow;
    QPointer<EditSitesWindow> m_editWindow;
    QPointer<AboutWindow> m_aboutWindow;
};
