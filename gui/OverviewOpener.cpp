/*
 * Creates the status page writer at once and the overview window on demand. Both get a callback
 * that takes a new snapshot of the session's table and groups at the moment it is called, so
 * neither works from figures stored here.
 */
#include "OverviewOpener.h"

#include "OverviewSnapshot.h"
#include "OverviewWindow.h"
#include "StatusPageWriter.h"
#include "history/HistoryStore.h"
#include "monitor/MonitorSession.h"
#include "monitor/WatchResume.h"

#include <QDir>

OverviewOpener::OverviewOpener(MonitorSession* session, const SiteTableModel* model,
                               const QString& folder, QWidget* window)
    : QObject(window), m_session(session), m_model(model),
      m_historyPath(QDir(folder).filePath(QLatin1String(HistoryStore::kFileName))), m_window(window)
{
    // Must exist before open() runs: the window takes this pointer and reads the writer's settings
    // in its constructor.
    m_statusPages = new StatusPageWriter(
        [this] {
            return OverviewSnapshot::take(m_session->table(), m_session->groups(), m_model,
                                          QDateTime::currentDateTime());
        },
        QDir(folder).filePath(QLatin1String(WatchResume::kSettingsFileName)), m_historyPath, this);
}

OverviewWindow* OverviewOpener::open()
{
    // The window deletes itself on close, which resets this QPointer to null, so the next call
    // builds a new one. A new window refreshes itself in its constructor; one already open has to
    // be told.
    if (!m_overview) {
        m_overview = new OverviewWindow(
            [this] {
                return OverviewSnapshot::take(m_session->table(), m_session->groups(), m_model,
                                              QDateTime::currentDateTime());
            },
            m_historyPath, m_statusPages, m_window);
        m_overview->setAttribute(Qt::WA_DeleteOnClose);
    } else {
        m_overview->refresh();
    }
    m_overview->show();
    m_overview->raise();
    m_overview->activateWindow();
    return m_overview;
}
