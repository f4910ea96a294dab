#include "monitor/MonitorCycle.h"

#include "monitor/EventWait.h"
#include "monitor/MonitorSession.h"
#include "monitor/SiteCheck.h"
#include "sites/SiteTable.h"

#include <QSet>

#include <QTimer>
#include <algorithm>

MonitorCycle::MonitorCycle(MonitorSession* session)
    : QObject(session), m_session(session), m_passTimer(new QTimer(session)),
      m_progressTimer(new QTimer(session))
{
    m_passTimer->setObjectName(QStringLiteral("Timer1"));
    m_passTimer->setInterval(kPassIntervalMs);
    // A coarse timer may fire up to 5 % late: passes would drift by seconds.
    m_passTimer->setTimerType(Qt::PreciseTimer);
    m_progressTimer->setObjectName(QStringLiteral("Timer2"));
    m_progressTimer->setInterval(kProgressIntervalMs);
    connect(m_passTimer, &QTimer::timeout, this, &MonitorCycle::runPass);
    connect(m_progressTimer, &QTimer::timeout, this, &MonitorCycle::progressTick);
}

bool MonitorCycle::passRunning() const
{
    return m_runningPassGeneration == static_cast<qint64>(m_generation);
}

void MonitorCycle::startProgress()
{
    // Switching on a running timer changes nothing: restarting it would shift
    // the bar's phase.
    if (!m_progressTimer->isActive())
        m_progressTimer->start();
}

void MonitorCycle::stop()
{
    ++m_generation; // a pass waiting right now ends after its check
    m_session->setProgressVisible(false);
    m_progressTimer->stop();
    m_passTimer->stop();
    m_session->setState(MonitorState::Off);
}

MonitorCycle::StartStop MonitorCycle::startStopCommand()
{
    if (m_session->isMonitoring()) {
        stop();
        return StartStop::Stopped;
    }
    SiteTable* table = m_session->table();
    for (m_session->setCurrentRow(1); m_session->currentRow() <= table->count();
         m_session->setCurrentRow(m_session->currentRow() + 1)) {
        if (table->isChecked(m_session->currentRow()))
            m_session->setAnyChecked(true);
    }
    if (!m_session->anyChecked())
        return StartStop::NothingTicked;
    m_passTimer->start();
    m_session->setState(MonitorState::Starting);
    runPass();
    waitHandlingEvents(m_pacingMs);
    startProgress();
    m_session->setState(MonitorState::On);
    return StartStop::Started;
}

void MonitorCycle::runPass()
{
    // A pass can outlast the interval (each fetch may wait for the time-out);
    // a tick that falls due meanwhile starts no second pass.
    if (passRunning())
        return;
    const quint64 generation = m_generation;
    m_runningPassGeneration = static_cast<qint64>(generation);

    SiteTable* table = m_session->table();
    m_session->setCurrentRow(0);

    // The pass keeps its own position: commands run during its waits move
    // currentRow and add or remove rows, yet no row is looked at twice or
    // passed over, removed rows are not looked at and rows added at the end
    // are reached. Rows are only ever added at the end and never reordered,
    // so the rows looked at form the top of the table: the next one is the
    // row after the latest one looked at that is still there.
    QList<SiteRowRef> visited;
    QSet<const SiteRow*> seen;
    bool stopped = false;
    for (;;) {
        while (!visited.isEmpty() && table->numberOf(visited.last()) == 0)
            visited.removeLast();
        int next = visited.isEmpty() ? 1 : table->numberOf(visited.last()) + 1;
        while (next <= table->count() && seen.contains(table->at(next).get()))
            ++next;
        if (next > table->count())
            break;
        const SiteRowRef row = table->at(next);
        visited.append(row);
        seen.insert(row.get());
        if (!row->checked)
            continue;

        m_progressTimer->stop();
        m_session->setProgressVisible(false);
        runCheck(row);
        checkWaitingRows();
        if (generation != m_generation) {
            stopped = true;
            break;
        }
        emit pacingStarted();
        waitHandlingEvents(m_pacingMs);
        if (generation != m_generation) {
            stopped = true;
            break;
        }
    }

    if (m_runningPassGeneration == static_cast<qint64>(generation))
        m_runningPassGeneration = -1;
    if (!stopped) {
        m_session->setProgressVisible(true);
        startProgress();
        m_session->setProgressValue(MonitorSession::kProgressMin);
    }
    emit passFinished();
}

void MonitorCycle::runCheck(const SiteRowRef& row)
{
    const int number = m_session->table()->numberOf(row);
    if (number == 0)
        return;
    m_checking = true;
    m_session->setCurrentRow(number);
    emit checkStarted(number);
    m_session->check()->checkSite(row);
    m_checking = false;
}

void MonitorCycle::checkWaitingRows()
{
    while (!m_waiting.isEmpty()) {
        if (const SiteRowRef row = m_waiting.takeFirst().lock())
            runCheck(row);
    }
}

void MonitorCycle::checkNow(const SiteRowRef& row)
{
    if (!row || m_session->table()->numberOf(row) == 0)
        return;
    if (m_checking) {
        const bool queued = std::any_of(m_waiting.cbegin(), m_waiting.cend(),
                                        [&row](const SiteRowWeak& w) { return w.lock() == row; });
        if (!queued)
            m_waiting.append(row);
        return;
    }
    runCheck(row);
    checkWaitingRows();
}

void MonitorCycle::progressTick()
{
    m_session->setProgressVisible(true);
    // The bar stops at its maximum: with no row ticked nothing resets it between passes.
    m_session->setProgressValue(qMin(m_session->progressValue() + 1, MonitorSession::kProgressMax));
}
