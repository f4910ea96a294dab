/*
 * Adds the import and export commands to a menu and carries them out. Importing uses one window,
 * which is brought forward again as long as it is open; exporting asks for a path and then writes
 * the list as CSV. Success is reported through told(), while a failed write shows a message box.
 */
#include "SiteListMenu.h"

#include "CsvSaveDialog.h"
#include "DurableFile.h"
#include "MessageBox.h"
#include "OsErrorText.h"
#include "dialogs/ImportSitesWindow.h"
#include "sites/SiteExport.h"
#include "sites/SiteList.h"

#include <QAction>
#include <QMenu>

SiteListMenu::SiteListMenu(SiteList* sites, QMenu* menu, QWidget* window)
    : QObject(window), m_sites(sites), m_window(window)
{
    QAction* import = menu->addAction(QStringLiteral("导入网站…"));
    import->setObjectName(QStringLiteral("importSitesAction"));
    connect(import, &QAction::triggered, this, &SiteListMenu::openImport);
    QAction* exportAction = menu->addAction(QStringLiteral("导出网站…"));
    exportAction->setObjectName(QStringLiteral("exportSitesAction"));
    connect(exportAction, &QAction::triggered, this, &SiteListMenu::askExport);
}

SiteListMenu::~SiteListMenu()
{
    // The import window gets no parent window, so it is deleted here; the QPointer is null if it
    // has already closed, and deleting null does nothing.
    delete m_importWindow;
}

void SiteListMenu::openImport()
{
    // WA_DeleteOnClose destroys the window on closing and the QPointer turns null, so the next
    // call builds and connects a new one.
    if (!m_importWindow) {
        m_importWindow = new ImportSitesWindow(m_sites);
        m_importWindow->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_importWindow, &ImportSitesWindow::sitesImported, this, [this](int count) {
            emit undoChanged();
            emit told(QStringLiteral("已导入 %1 个网站，共 %2 个网站")
                          .arg(count)
                          .arg(m_sites->siteCount()));
        });
    }
    m_importWindow->show();
    m_importWindow->raise();
    m_importWindow->activateWindow();
}

void SiteListMenu::askExport()
{
    CsvSaveDialog::ask(m_window, QStringLiteral("导出网站"), QStringLiteral("网站列表.csv"),
                       [this](const QString& path) { exportTo(path); });
}

bool SiteListMenu::exportTo(const QString& path)
{
    const Result<void> written = DurableFile::write(path, SiteExport::csv(m_sites->entries()));
    if (!written.ok()) {
        MessageBox::show(
            QStringLiteral("无法写入文件 %1：%2")
                .arg(path, OsErrorText::describe(written.error().kind, written.error().text)));
        return false;
    }
    emit told(QStringLiteral("已导出 %1 个网站到 %2").arg(m_sites->siteCount()).arg(path));
    return true;
}
