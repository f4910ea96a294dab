#pragma once

#include <QObject>

class MonitorSession;

// Records each connection-state report of the fetcher in row currentRow: the
// row whose page a pass or a snapshot is fetching, as long as no command has
// moved currentRow meanwhile.
class ConnectionTracker : public QObject
{
    Q_OBJECT
public:
    explicit ConnectionTracker(MonitorSession* session);

    void stateChanged(int state);

private:
    MonitorSession* m_session;
};
