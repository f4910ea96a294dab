/*
 * Opens a change window for a site's row, or finds the one already open, and places it by the main
 * window. The list pairs a weak reference to the row with a guarded pointer to the window, so a
 * removed row or a closed window leaves no dangling entry. Entries of closed windows stay until
 * the next new window is made.
 */
#include "ChangeWindows.h"

#include "ChangeWindow.h"
#include "MessageBox.h"
#include "TwipsPlacement.h"
#include "monitor/MonitorSession.h"
#include "sites/SiteList.h"
#include "sites/SiteSettingsStore.h"
#include "sites/SiteTable.h"

ChangeWindows::ChangeWindows(MonitorSession* session, QWidget* main)
    : QObject(main), m_session(session), m_main(main)
{
}

ChangeWindows::~ChangeWindows()
{
    // The windows have no owner.
    for (const Open& open : m_open)
        delete open.window;
}

ChangeWindow* ChangeWindows::window(int row) const
{
    const SiteRowRef ref = m_session->table()->at(row);
    for (const Open& open : m_open) {
        // An expired row locks to null, which would equal the null of an unknown row number if
        // `ref` were not tested first.
        if (ref && open.window && open.row.lock() == ref)
            return open.window;
    }
    return nullptr;
}

bool ChangeWindows::open(int row)
{
    const SiteRowRef ref = m_session->table()->at(row);
    if (!ref || !ref->evidence.hasChange())
        return false;
    ChangeWindow* shown = window(row);
    if (!shown) {
        std::erase_if(m_open, [](const Open& open) { return !open.window; });
        shown = new ChangeWindow(ref->name, ref->url, ref->evidence,
                                 m_session->sites()->settings()->settings(ref->id).tamper);
        shown->setAttribute(Qt::WA_DeleteOnClose);
        // A strong reference in the connection would keep a removed row alive as long as its
        // window.
        const SiteRowWeak weak = ref;
        connect(shown, &ChangeWindow::newBaselineChosen, this,
                [this, weak](const Page& page, const QDateTime& fetched) {
                    m_session->table()->acceptBaseline(weak.lock(), page, fetched);
                });
        connect(shown, &ChangeWindow::saveFailed, this,
                [](const QString& message) { MessageBox::show(message); });
        m_open.push_back({weak, shown});
    }
    TwipsPlacement::place(m_main, shown, 1500, 1500);
    return true;
}

void ChangeWindows::closeAll()
{
    for (const Open& open : m_open) {
        if (open.window)
            open.window->close();
    }
}
