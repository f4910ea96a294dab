#pragma once

#include "sites/SiteRow.h"

#include <QList>
#include <QObject>

class SiteEvents;
class SiteTable;

// Records each connection-state report of the fetcher in the row whose fetch
// is under way, and tells it as that site's event. The row is held, not its
// number: a command run during the fetch may renumber the table, and the
// state still lands in the row that asked for the page (in no row when that
// one was removed). A fetch started inside another's wait takes the reports
// until it ends, then the outer one has them again.
class ConnectionTracker : public QObject
{
    Q_OBJECT
public:
    ConnectionTracker(SiteTable* table, SiteEvents* events, QObject* parent = nullptr);

    // The fetch of `row` starts or has ended.
    void fetchStarted(const SiteRowRef& row);
    void fetchFinished(const SiteRowRef& row);

    // A report of the fetcher, by its number.
    void stateChanged(int state);

private:
    SiteTable* m_table;
    SiteEvents* m_events;
    QList<SiteRowWeak> m_fetching; // innermost last
};
