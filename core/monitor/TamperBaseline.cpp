#include "monitor/TamperBaseline.h"

#include "monitor/MonitorCycle.h"
#include "monitor/MonitorSession.h"
#include "monitor/Pause.h"
#include "monitor/SiteCheck.h"
#include "sites/SiteTable.h"

TamperBaseline::TamperBaseline(MonitorSession* session) : QObject(session), m_session(session) {}

TamperBaseline::Command TamperBaseline::tamperCommand()
{
    if (!m_session->isMonitoring())
        return Command::MonitoringOff;
    SiteTable* table = m_session->table();
    // The rows as they stand now; the scan keeps to them whatever commands run
    // during its waits, skipping the ones removed meanwhile.
    QList<SiteRowRef> rows;
    rows.reserve(table->count());
    for (int r = 1; r <= table->count(); ++r)
        rows.append(table->at(r));

    bool metTicked = false;
    int lastScanned = 0;
    for (const SiteRowRef& row : std::as_const(rows)) {
        const int number = table->numberOf(row);
        if (number == 0)
            continue;
        lastScanned = number;
        m_session->setCurrentRow(number);
        if (!row->checked)
            continue;
        metTicked = true;
        if (row->tamper != TamperState::Off) {
            // Switching off keeps the baseline; switching on again replaces it.
            row->tamper = TamperState::Off;
            row->tamperOff = TamperOffSource::SwitchedOff;
            table->changed(row, SiteTable::Field::Tamper);
            continue;
        }
        // On before the snapshot: a failed snapshot leaves the row on, with
        // the baseline it had.
        row->tamper = TamperState::Armed;
        table->changed(row, SiteTable::Field::Tamper);
        m_session->setTamperBusy(true);
        takeBaseline(row);
        pause(m_session->cycle()->pacingMs());
        m_session->setTamperBusy(false);
    }
    m_session->setCurrentRow(qMin(lastScanned, table->count()) + 1);
    return metTicked ? Command::Done : Command::NothingTicked;
}

void TamperBaseline::takeBaseline(const SiteRowRef& row)
{
    SiteTable* table = m_session->table();
    if (!row || table->numberOf(row) == 0)
        return;
    emit snapshotStarted(table->numberOf(row));
    std::optional<Page> page = m_session->check()->fetchPage(row, row->url);
    // A row removed during the fetch keeps nothing (fetchPage gives no page then).
    if (page) {
        row->evidence.setBaseline(*page, QDateTime::currentDateTime());
        // Those who keep the baseline hear of it.
        table->changed(row, SiteTable::Field::Tamper);
    }
    emit snapshotFinished(table->numberOf(row));
}
