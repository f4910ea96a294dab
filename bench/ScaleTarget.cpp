/*
 * Operates the real main window for the bench: the list is read, ticked and checked through the
 * window's session, while deletion and select-all go through the toolbar handler and the check
 * box.
 */
#include "ScaleTarget.h"

#include "MainWindow.h"
#include "monitor/MonitorCycle.h"
#include "monitor/MonitorSession.h"
#include "sites/SiteFile.h"
#include "sites/SiteTable.h"

#include <QCheckBox>
#include <QTimer>

void ScaleTarget::writeSiteFile(const QString& path, const QStringList& values)
{
    SiteFile(path).save(values);
}

ScaleTarget::ScaleTarget(const QString& folder) : m_window(std::make_unique<MainWindow>(folder))
{
    m_window->show();
}

// Defined here because the unique_ptr needs the complete MainWindow type to delete it.
ScaleTarget::~ScaleTarget() = default;

int ScaleTarget::siteCount() const
{
    return m_window->session()->table()->count();
}

void ScaleTarget::tick(int row, bool ticked)
{
    m_window->session()->table()->setChecked(row, ticked);
}

void ScaleTarget::runPass(int pacingMs)
{
    MonitorSession* session = m_window->session();
    session->cycle()->setPacingMs(pacingMs);
    session->cycle()->runPass();
    // Both timers are stopped once the pass returns, so that neither fires into the next
    // measurement.
    session->passTimer()->stop();
    session->progressTimer()->stop();
}

void ScaleTarget::deleteTicked()
{
    m_window->toolbarClicked(QStringLiteral("del"));
}

void ScaleTarget::clickSelectAll()
{
    m_window->findChild<QCheckBox*>(QStringLiteral("Check1"))->click();
}

bool ScaleTarget::isTicked(int row) const
{
    return m_window->session()->table()->isChecked(row);
}

bool ScaleTarget::checkedFine(int row) const
{
    // A row without a site counts as not fine.
    const SiteRowRef site = m_window->session()->table()->at(row);
    return site && site->outcome.kind == CheckOutcome::Kind::Success;
}
