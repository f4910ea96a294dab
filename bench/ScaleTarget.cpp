/*
 * Turns the bench's steps into calls on a live main window, reached through m_window. Some go
 * straight to the session and its table, others act as clicks and keys on the window. The filter
 * and sort calls paint the table before they return, so a caller's clock covers the work up to the
 * drawn rows.
 */
#include "ScaleTarget.h"

#include "HeaderSortCycle.h"
#include "MainWindow.h"
#include "SiteTableModel.h"
#include "monitor/MonitorCycle.h"
#include "monitor/MonitorSession.h"
#include "sites/SiteFile.h"
#include "sites/SiteTable.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QTreeView>

void ScaleTarget::writeSiteFile(const QString& path, const QStringList& values)
{
    SiteFile(path).save(values);
}

ScaleTarget::ScaleTarget(const QString& folder) : m_window(std::make_unique<MainWindow>(folder))
{
    m_window->show();
}

// Defined here because destroying the unique_ptr needs the complete MainWindow, which the header
// only declares.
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
    // Keeps both timers from starting work inside a later measurement.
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
    const SiteRowRef site = m_window->session()->table()->at(row);
    return site && site->outcome.kind == CheckOutcome::Kind::Success;
}

int ScaleTarget::typeIntoFilter(const QString& character)
{
    auto* box = m_window->findChild<QLineEdit*>(QStringLiteral("filterBox"));
    if (character.isEmpty()) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &press);
    } else {
        // As an input method hands over Chinese text.
        QInputMethodEvent commit;
        commit.setCommitString(character);
        QCoreApplication::sendEvent(box, &commit);
    }
    QTreeView* view = m_window->listView();
    // Delivers queued events, such as a postponed layout, so that repaint, which draws at once,
    // shows the new rows.
    QCoreApplication::sendPostedEvents();
    view->viewport()->repaint();
    // Counts the view's rows, thus those the filter left, not the table's.
    return view->model()->rowCount();
}

int ScaleTarget::clickNameHeader()
{
    m_window->sortCycle()->click(SiteTableModel::ColName);
    QTreeView* view = m_window->listView();
    QCoreApplication::sendPostedEvents();
    view->viewport()->repaint();
    return view->model()->rowCount();
}
