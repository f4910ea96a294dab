/*
 * Reads checked pages on the thread pool and emits each result from the watcher's finished
 * handler, which then starts the page waiting for the same site. The set of sites being read and
 * the waiting pages are handled by read(), start() and that handler; readPage(), the part run on
 * the pool, touches neither.
 */
#include "monitor/InspectionReader.h"

#include "events/SiteEvents.h"
#include "fetch/VisibleText.h"
#include "inspection/PublicationDates.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

InspectionReader::InspectionReader(SiteEvents* events, QObject* parent)
    : QObject(parent), m_events(events)
{
}

InspectionRead InspectionReader::readPage(SiteId site, const Page& page, const QDateTime& at)
{
    InspectionRead read;
    read.site = site;
    read.at = at;
    const QString html = page.text();
    // An invalid QDate in the result means that no date was found.
    read.newestPublication =
        PublicationDates::newest(VisibleText::of(html), at.date()).value_or(QDate());
    read.filing = FilingNumbers::read(html.toUtf8());
    return read;
}

void InspectionReader::read(SiteId site, const Page& page, const QDateTime& at)
{
    if (m_reading.contains(site)) {
        // insert() replaces the value of an existing key: while A is read, B and then C arriving
        // leave only C waiting.
        m_waiting.insert(site, {page, at});
        return;
    }
    start(site, page, at);
}

void InspectionReader::start(SiteId site, const Page& page, const QDateTime& at)
{
    m_reading.insert(site);
    auto* watcher = new QFutureWatcher<InspectionRead>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, site] {
        watcher->deleteLater();
        m_reading.remove(site);
        if (m_events)
            emit m_events->inspectionRead(watcher->result());
        const auto waiting = m_waiting.constFind(site);
        if (waiting != m_waiting.cend()) {
            // Copied out first, because erase() destroys the entry the iterator points at.
            const auto [nextPage, nextAt] = *waiting;
            m_waiting.erase(waiting);
            start(site, nextPage, nextAt);
        }
    });
    // A copy that shares nothing it may still learn: the check goes on
    // searching the page itself on the window's thread.
    watcher->setFuture(QtConcurrent::run(&InspectionReader::readPage, site, page.detached(), at));
}
