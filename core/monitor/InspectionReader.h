#pragma once

#include "events/CheckEvents.h"
#include "fetch/Page.h"

#include <QHash>
#include <QObject>
#include <QSet>

class SiteEvents;

// Reads, on the thread pool, what the government-site check list judges in a
// page of a site in inspection mode: the newest publication date its text
// shows and its filing numbers, and tells it as SiteEvents::inspectionRead.
// One page of a site is read at a time; a newer page that comes meanwhile
// waits, and one newer still takes its place, so a slow page never queues
// up readings.
class InspectionReader : public QObject
{
    Q_OBJECT
public:
    explicit InspectionReader(SiteEvents* events, QObject* parent = nullptr);

    void read(SiteId site, const Page& page, const QDateTime& at);

    // The reading itself; touches nothing shared.
    static InspectionRead readPage(SiteId site, const Page& page, const QDateTime& at);

private:
    void start(SiteId site, const Page& page, const QDateTime& at);

    SiteEvents* m_events;
    QSet<SiteId> m_reading;
    QHash<SiteId, std::pair<Page, QDateTime>> m_waiting;
};
