/*
 * Offers a single undo for two kinds of step: changes to the site list, kept by m_sites, and moves
 * between groups, kept by m_groups. The methods named after... report a finished step and put a
 * message with an undo button in the status bar; undo() takes a step back and reports the outcome.
 * m_groupMoveLatest decides which of the two is asked first, and updateAction() keeps the action
 * enabled only while one of them has something to undo.
 */
#include "ListUndo.h"

#include "MainStatusBar.h"
#include "MessageBox.h"
#include "OsErrorText.h"
#include "sites/DataFolder.h"
#include "sites/SiteGroups.h"
#include "sites/SiteList.h"

#include <QAction>
#include <QStatusBar>
#include <QToolButton>
#include <QWidget>

ListUndo::ListUndo(SiteList* sites, MainStatusBar* status, QWidget* window)
    : QObject(window), m_sites(sites), m_status(status),
      m_action(new QAction(QStringLiteral("撤销"), window)), m_panel(new QWidget(status->bar()))
{
    m_action->setObjectName(QStringLiteral("undo"));
    m_action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    m_action->setEnabled(false);
    connect(m_action, &QAction::triggered, this, &ListUndo::undo);

    m_panel->setObjectName(QStringLiteral("undoPanel"));
    auto* undoButton = new QToolButton(m_panel);
    undoButton->setObjectName(QStringLiteral("undoDelete"));
    // The button stands for the action itself, so button and shortcut share their text, enabled
    // state and effect.
    undoButton->setDefaultAction(m_action);
    undoButton->setAutoRaise(true);
    // The panel has no layout, so the button is placed and the panel sized by hand.
    undoButton->move(0, 0);
    m_panel->resize(undoButton->sizeHint());
    m_panel->setVisible(false);
    status->bar()->addPermanentWidget(m_panel);
    // Ties the button to its own message: once the status bar shows another text or none, the
    // panel hides, though the shortcut goes on working while the action is enabled.
    connect(status->bar(), &QStatusBar::messageChanged, this, [this](const QString& message) {
        m_panel->setVisible(!message.isEmpty() && message == m_offerMessage &&
                            m_action->isEnabled());
    });
}

void ListUndo::refresh()
{
    // The list changed last: its undo comes first.
    m_groupMoveLatest = false;
    updateAction();
}

void ListUndo::updateAction()
{
    // Can only clear the flag, never set it: a move that can no longer be undone gives way to the
    // list's own steps.
    m_groupMoveLatest = m_groupMoveLatest && m_groups && m_groups->canUndoMove();
    m_action->setEnabled(m_sites->undoableCount() > 0 || m_groupMoveLatest);
}

void ListUndo::afterGroupMove(int count, const QString& group)
{
    m_groupMoveLatest = true;
    updateAction();
    // Stored before the message is shown and after the action is enabled, because the
    // messageChanged handler checks both.
    m_offerMessage = group.isEmpty()
                         ? QStringLiteral("已将 %1 个网站移出分组").arg(count)
                         : QStringLiteral("已将 %1 个网站移到分组“%2”").arg(count).arg(group);
    // QStatusBar emits nothing for a text equal to the one it shows. Clearing first makes the
    // offer appear anew when, say, two moves of 3 sites to one group follow each other.
    m_status->bar()->clearMessage();
    m_status->showStatus(m_offerMessage);
}

void ListUndo::undo()
{
    if (m_groupMoveLatest && m_groups && m_groups->canUndoMove()) {
        // Read before undoMove(), which uses the step up.
        const int count = m_groups->undoableMoveCount();
        const Result<void> saved = m_groups->undoMove();
        // A failed save leaves the move first in line, so the next undo tries it again; after a
        // success the list's steps have their turn.
        m_groupMoveLatest = !saved.ok();
        updateAction();
        if (!saved.ok()) {
            MessageBox::show(
                QStringLiteral("无法保存网站设置文件 %1，分组未恢复：%2")
                    .arg(QLatin1String(DataFolder::kSettingsFileName),
                         OsErrorText::describe(saved.error().kind, saved.error().text)));
            return;
        }
        m_status->showStatus(QStringLiteral("已撤销 %1 个网站的分组移动").arg(count));
        return;
    }
    if (m_sites->undoableCount() == 0)
        return;
    // The count and kind describe the step about to be undone, so they are read before
    // undoRemove() takes it away.
    const int count = m_sites->undoableCount();
    const bool takesImport = m_sites->undoTakesAdded();
    const bool takesChange = m_sites->undoTakesChange();
    const Result<void> saved = m_sites->undoRemove();
    // Done on failure too, so that the action matches what is left to undo.
    refresh();
    // Undoing a settings change writes the settings file, undoing a deletion or an import the site
    // list; the message has to name the right one.
    if (!saved.ok() && takesChange) {
        MessageBox::show(QStringLiteral("无法保存网站设置文件 %1，设置未恢复：%2")
                             .arg(QLatin1String(DataFolder::kSettingsFileName),
                                  OsErrorText::describe(saved.error().kind, saved.error().text)));
        return;
    }
    if (!saved.ok()) {
        MessageBox::show(QStringLiteral("无法保存网站列表文件 %1，网站未恢复：%2")
                             .arg(QLatin1String(DataFolder::kSiteFileName),
                                  OsErrorText::describe(saved.error().kind, saved.error().text)));
        return;
    }
    m_status->showStatus(takesChange ? QStringLiteral("已撤销 %1 个网站的设置更改").arg(count)
                         : takesImport ? QStringLiteral("已撤销导入的 %1 个网站").arg(count)
                                       : QStringLiteral("已恢复 %1 个网站").arg(count));
}

void ListUndo::afterDelete(const Result<void>& saved)
{
    m_groupMoveLatest = false;
    if (!saved.ok()) {
        MessageBox::show(QStringLiteral("无法保存网站列表文件 %1，网站未删除：%2")
                             .arg(QLatin1String(DataFolder::kSiteFileName),
                                  OsErrorText::describe(saved.error().kind, saved.error().text)));
        return;
    }
    refresh();
    // A deletion that left nothing to undo gets no offer.
    if (m_sites->undoableCount() == 0)
        return;
    m_offerMessage = QStringLiteral("已删除 %1 个网站").arg(m_sites->undoableCount());
    m_status->bar()->clearMessage();
    m_status->showStatus(m_offerMessage);
}

// On failure it returns before refresh(), so an earlier group move stays first in line for undo.
void ListUndo::afterChange(const Result<void>& saved, int count)
{
    if (!saved.ok()) {
        MessageBox::show(QStringLiteral("无法保存网站设置文件 %1，设置未更改：%2")
                             .arg(QLatin1String(DataFolder::kSettingsFileName),
                                  OsErrorText::describe(saved.error().kind, saved.error().text)));
        return;
    }
    refresh();
    m_offerMessage = QStringLiteral("已更改 %1 个网站的设置").arg(count);
    m_status->bar()->clearMessage();
    m_status->showStatus(m_offerMessage);
}
