#include "monitor/ConnectionTracker.h"

#include "monitor/MonitorSession.h"
#include "sites/SiteTable.h"

ConnectionTracker::ConnectionTracker(MonitorSession* session) : QObject(session), m_session(session)
{
}

void ConnectionTracker::stateChanged(int state)
{
    SiteTable* table = m_session->table();
    const SiteRowRef row = table->at(m_session->currentRow());
    if (!row)
        return;
    row->connectionReported = true;
    row->connectionFailed = state == static_cast<int>(ConnectionState::Failed);
    // A number without a meaning of its own changes the colour, not the text.
    if (isKnownConnectionState(state))
        row->connection = static_cast<ConnectionState>(state);
    table->changed(row, SiteTable::Field::Connection);
}
