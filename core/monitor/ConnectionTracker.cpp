/*
 * Keeps a stack of weak references to the rows being fetched and routes each state report to the
 * top one, so fetchStarted() and fetchFinished() must be paired around every fetch.
 */
#include "monitor/ConnectionTracker.h"

#include "events/SiteEvents.h"
#include "sites/SiteTable.h"

ConnectionTracker::ConnectionTracker(SiteTable* table, SiteEvents* events, QObject* parent)
    : QObject(parent), m_table(table), m_events(events)
{
}

void ConnectionTracker::fetchStarted(const SiteRowRef& row)
{
    m_fetching.append(row);
}

void ConnectionTracker::fetchFinished(const SiteRowRef& row)
{
    // Searched from the end, so a row entered twice loses its innermost entry first.
    for (qsizetype i = m_fetching.size() - 1; i >= 0; --i) {
        if (m_fetching.at(i).lock() == row) {
            m_fetching.removeAt(i);
            return;
        }
    }
}

void ConnectionTracker::stateChanged(int state)
{
    if (m_fetching.isEmpty())
        return;
    const SiteRowRef row = m_fetching.last().lock();
    if (!row || m_table->numberOf(row) == 0)
        return; // removed during its fetch: nowhere to show it
    m_table->setConnection(row, state);
    // The row takes any number; only a known one is cast to the enum and announced.
    if (m_events && isKnownConnectionState(state))
        emit m_events->connectionChanged(row->id, static_cast<ConnectionState>(state));
}
