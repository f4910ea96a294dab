#include "monitor/TamperSwitch.h"

#include "monitor/EventWait.h"
#include "monitor/MonitorCycle.h"
#include "monitor/MonitorSession.h"
#include "monitor/SiteCheck.h"
#include "sites/SiteTable.h"

TamperSwitch::TamperSwitch(MonitorSession* session) : QObject(session), m_session(session) {}

TamperSwitch::Command TamperSwitch::tamperCommand()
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
        switchRow(row);
    }
    m_session->setCurrentRow(qMin(lastScanned, table->count()) + 1);
    return metTicked ? Command::Done : Command::NothingTicked;
}

TamperSwitch::Command TamperSwitch::tamperRow(const SiteRowRef& row)
{
    if (!m_session->isMonitoring())
        return Command::MonitoringOff;
    if (!row || m_session->table()->numberOf(row) == 0)
        return Command::NothingTicked;
    switchRow(row);
    return Command::Done;
}

void TamperSwitch::switchRow(const SiteRowRef& row)
{
    SiteTable* table = m_session->table();
    if (row->tamper != TamperState::Off) {
        // Switching off keeps the baseline; switching on again replaces it.
        table->switchTamperOff(row);
        return;
    }
    // On before the snapshot: a failed snapshot leaves the row on, with
    // the baseline it had.
    table->armTamper(row);
    m_session->setTamperBusy(true);
    takeBaseline(row);
    waitHandlingEvents(m_session->cycle()->pacingMs());
    m_session->setTamperBusy(false);
}

void TamperSwitch::takeBaseline(const SiteRowRef& row)
{
    SiteTable* table = m_session->table();
    if (!row || table->numberOf(row) == 0)
        return;
    emit snapshotStarted(table->numberOf(row));
    m_session->check()->takeSnapshot(row);
    emit snapshotFinished(table->numberOf(row));
}
