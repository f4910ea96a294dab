/*
 * Switches tamper checks on or off for queued rows, one at a time. The commands append rows to a
 * queue that switchNext() works through until a row needs a snapshot. That snapshot's end starts
 * the pause timer, and the timer's end calls switchNext() again, so control returns to the event
 * loop between rows. A running paced job or an active pause means the chain is moving and must not
 * be started a second time.
 */
#include "monitor/TamperSwitch.h"

#include "monitor/CheckKind.h"
#include "monitor/MonitorCycle.h"
#include "monitor/MonitorSession.h"
#include "monitor/SiteCheck.h"
#include "sites/SiteTable.h"

TamperSwitch::TamperSwitch(MonitorSession* session) : QObject(session), m_session(session)
{
    m_pause.setSingleShot(true);
    m_pause.setTimerType(Qt::PreciseTimer);
    connect(&m_pause, &QTimer::timeout, this, [this] {
        // Busy covers the snapshot and its pause; switchNext() sets it again if another row is to
        // be switched on.
        m_session->setTamperBusy(false);
        switchNext();
    });
}

TamperSwitch::~TamperSwitch()
{
    delete m_job.data();
}

TamperSwitch::Command TamperSwitch::tamperCommand()
{
    if (!m_session->isMonitoring())
        return Command::MonitoringOff;
    SiteTable* table = m_session->table();
    bool metTicked = false;
    bool refused = false;
    for (int r = 1; r <= table->count(); ++r) {
        const SiteRowRef row = table->at(r);
        if (!row->checked)
            continue;
        metTicked = true;
        // Refused rows are skipped, not fatal: with three ticked rows of which one is refused, two
        // are still queued and the command answers PortRefused.
        if (refusesTamper(*row)) {
            refused = true;
            continue;
        }
        m_queue.append(row);
    }
    m_session->setCurrentRow(table->count() + 1);
    // Otherwise the finished job or the pause's timeout gets to the new rows.
    if (!m_job && !m_pause.isActive())
        switchNext();
    if (refused)
        return Command::PortRefused;
    return metTicked ? Command::Done : Command::NothingTicked;
}

TamperSwitch::Command TamperSwitch::tamperRow(const SiteRowRef& row)
{
    if (!m_session->isMonitoring())
        return Command::MonitoringOff;
    if (!row || m_session->table()->numberOf(row) == 0)
        return Command::NothingTicked;
    if (refusesTamper(*row))
        return Command::PortRefused;
    m_queue.append(row);
    if (!m_job && !m_pause.isActive())
        switchNext();
    return Command::Done;
}

bool TamperSwitch::refusesTamper(const SiteRow& row)
{
    // Off is always allowed: a page's site edited into a port check keeps a way back.
    return row.tamper == TamperState::Off && CheckKinds::kindOf(row.url) == CheckKindId::Port;
}

void TamperSwitch::switchNext()
{
    SiteTable* table = m_session->table();
    // The rows as they stood when the command came, skipping the ones
    // removed meanwhile.
    while (!m_queue.isEmpty()) {
        // The queue holds weak references, so a row may be gone altogether, or still be held
        // elsewhere but no longer be in the table.
        const SiteRowRef row = m_queue.takeFirst().lock();
        if (!row || table->numberOf(row) == 0)
            continue;
        if (row->tamper != TamperState::Off) {
            // Switching off keeps the baseline; switching on again replaces it.
            table->switchTamperOff(row);
            continue;
        }
        // On before the snapshot: a failed snapshot leaves the row on, with
        // the baseline it had.
        table->armTamper(row);
        m_session->setTamperBusy(true);
        // On success the loop stops here and the job's end carries on; on failure the next row is
        // tried at once, without a pause.
        if (startSnapshot(row, true))
            return;
        m_session->setTamperBusy(false);
    }
}

void TamperSwitch::takeBaseline(const SiteRowRef& row)
{
    startSnapshot(row, false);
}

bool TamperSwitch::startSnapshot(const SiteRowRef& row, bool paced)
{
    SiteTable* table = m_session->table();
    if (!row || table->numberOf(row) == 0)
        return false;
    emit snapshotStarted(table->numberOf(row));
    CheckJob* job = m_session->check()->start(row, true, this);
    if (!job)
        return false;
    // Only a snapshot from the queue is remembered: one from takeBaseline() neither holds up the
    // queue nor moves it on.
    if (paced)
        m_job = job;
    connect(job, &CheckJob::finished, this, [this, job, row, paced] {
        job->deleteLater();
        emit snapshotFinished(m_session->table()->numberOf(row));
        if (paced && m_job == job) {
            m_job = nullptr;
            m_pause.start(qMax(0, m_session->cycle()->pacingMs()));
        }
    });
    return true;
}
