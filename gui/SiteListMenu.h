#pragma once

#include "dialogs/ImportSitesWindow.h"

#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class QWidget;
class SiteList;

// The list's own commands beside the settings: bringing sites in from a
// spreadsheet and writing the list out as one.
class SiteListMenu : public QObject
{
    Q_OBJECT
public:
    // The actions go into `menu`; windows open over `window`.
    SiteListMenu(SiteList* sites, QMenu* menu, QWidget* window);
    ~SiteListMenu() override;

    void openImport();
    void askExport();
    // Writes the list to `path` as CSV; false, with the reason shown, when it cannot.
    bool exportTo(const QString& path);
    ImportSitesWindow* importWindow() const { return m_importWindow; }

signals:
    // For the status bar.
    void told(const QString& text);
    // The import changed what an undo would do.
    void undoChanged();

private:
    SiteList* m_sites;
    QWidget* m_window;
    QPointer<ImportSitesWindow> m_importWindow;
};
