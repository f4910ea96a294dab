#include "monitor/MonitorCycle.h"

#include "monitor/CheckKind.h"
#include "monitor/MonitorSession.h"
#include "monitor/ParallelChecks.h"
#include "monitor/SiteCheck.h"
#include "sites/SiteSettingsStore.h"
#include "sites/SiteTable.h"

#include <QDateTime>
#include <algorithm>
#include <utility>

MonitorCycle::MonitorCycle(MonitorSession* session)
    : QObject(session), m_session(session), m_parallel(new ParallelChecks(session, this)),
      m_passTimer(new QTimer(session)), m_progressTimer(new QTimer(session))
{
    m_passTimer->setObjectName(QStringLiteral("Timer1"));
    m_passTimer->setInterval(kPassIntervalMs);
    // A coarse timer may fire up to 5 % late: passes would drift by seconds.
    m_passTimer->setTimerType(Qt::PreciseTimer);
    m_progressTimer->setObjectName(QStringLiteral("Timer2"));
    m_progressTimer->setInterval(kProgressIntervalMs);
    connect(m_passTimer, &QTimer::timeout, this, &MonitorCycle::runPass);
    connect(m_progressTimer, &QTimer::timeout, this, &MonitorCycle::progressTick);
    connect(m_parallel, &ParallelChecks::checkStarted, this, &MonitorCycle::checkStarted);
    for (QTimer* pause : {&m_pacing, &m_startPause}) {
        pause->setSingleShot(true);
        pause->setTimerType(Qt::PreciseTimer);
    }
    connect(&m_pacing, &QTimer::timeout, this, &MonitorCycle::advancePass);
    connect(&m_startPause, &QTimer::timeout, this, [this] {
        startProgress();
        m_session->setState(MonitorState::On);
    });
}

MonitorCycle::~MonitorCycle()
{
    // A check under way ends with the cycle, telling nobody.
    delete m_job.data();
}

bool MonitorCycle::parallelMode() const
{
    return m_session->checkMode().mode == CheckMode::Parallel;
}

bool MonitorCycle::checking() const
{
    return !m_job.isNull() || m_parallel->busy();
}

void MonitorCycle::startParallel(bool fresh)
{
    m_progressTimer->stop();
    m_session->setState(MonitorState::On);
    if (!m_parallel->isRunning())
        m_parallel->start(fresh);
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
    ++m_generation; // the pass under way goes no further
    m_pacing.stop();
    m_startPause.stop();
    m_pass = Pass();
    m_runningPassGeneration = -1;
    m_parallel->stop();
    if (m_job && m_jobForPass) {
        // Cancelled: it counts nothing, and the rows waiting for it go on.
        delete m_job.data();
        m_passCheckPending = false;
        checkEnded();
    }
    m_session->setProgressVisible(false);
    m_progressTimer->stop();
    m_passTimer->stop();
    m_session->setState(MonitorState::Off);
}

MonitorCycle::StartStop MonitorCycle::startStopCommand()
{
    if (m_session->state() != MonitorState::Off) {
        stop();
        return StartStop::Stopped;
    }
    SiteTable* table = m_session->table();
    // The row counter ends past the last row, as the walk over the rows it
    // stands for would leave it.
    m_session->setCurrentRow(table->count() + 1);
    if (table->tickedCount() > 0)
        m_session->setAnyChecked(true);
    if (!m_session->anyChecked())
        return StartStop::NothingTicked;
    m_overrunTold = false;
    m_passTimer->start();
    if (parallelMode()) {
        // Each site comes due by itself: no first pass to wait for.
        startParallel(true);
        return StartStop::Started;
    }
    m_session->setState(MonitorState::Starting);
    m_starting = true;
    runPass();
    return StartStop::Started;
}

void MonitorCycle::runPass()
{
    // A pass can outlast the interval (each fetch may wait for the time-out);
    // a tick that falls due meanwhile starts no second pass.
    if (passRunning())
        return;
    if (parallelMode()) {
        // The way of checking was changed while monitoring ran.
        if (m_session->state() != MonitorState::Off)
            startParallel(false);
        return;
    }
    // Back from "同时检查": the checks under way end as they would have.
    if (m_parallel->isRunning())
        m_parallel->drain();
    m_runningPassGeneration = static_cast<qint64>(m_generation);
    m_pass = Pass();
    m_pass.startedMs = QDateTime::currentMSecsSinceEpoch();
    m_pass.first = std::exchange(m_starting, false);
    if (m_pass.first)
        m_checkedInPass.clear();
    ++m_passNumber;
    m_session->setCurrentRow(0);
    advancePass();
}

void MonitorCycle::advancePass()
{
    if (!passRunning())
        return;
    if (m_job) {
        // A check asked for meanwhile is under way: the pass goes on after it.
        m_pass.waitsForSlot = true;
        return;
    }
    m_pass.waitsForSlot = false;
    if (parallelMode() && m_session->state() != MonitorState::Off) {
        // Changed to "同时检查" during the pass: it takes over from here.
        endPass(false);
        startParallel(false);
        return;
    }
    SiteTable* table = m_session->table();
    // The pass keeps its own position: commands run meanwhile move
    // currentRow and add or remove rows, yet no row is looked at twice or
    // passed over, removed rows are not looked at and rows added at the end
    // are reached. It goes from ticked row to ticked row (the table keeps
    // them in order), so a pass over 30 ticked rows among 20,000 looks at
    // 30. Rows are added at the end, or put back where they were by an
    // undo, so the rows looked at form the top of the table: the next one
    // is the ticked row after the latest one looked at that is still there.
    for (;;) {
        QList<SiteRowRef>& visited = m_pass.visited;
        while (!visited.isEmpty() && table->numberOf(visited.last()) == 0)
            visited.removeLast();
        SiteRowRef row = table->nextTicked(visited.isEmpty() ? 0 : table->numberOf(visited.last()));
        while (row && m_pass.seen.contains(row.get()))
            row = table->nextTicked(table->numberOf(row));
        if (!row) {
            endPass(false);
            return;
        }
        visited.append(row);
        m_pass.seen.insert(row.get());
        if (!dueThisPass(*row))
            continue;
        m_progressTimer->stop();
        m_session->setProgressVisible(false);
        if (runCheck(row, true))
            return;
    }
}

void MonitorCycle::passCheckDone()
{
    if (!passRunning())
        return;
    emit pacingStarted();
    if (!passRunning())
        return;
    m_pacing.start(qMax(0, m_pacingMs));
}

void MonitorCycle::endPass(bool stopped)
{
    const bool first = m_pass.first;
    const qint64 tookMs = QDateTime::currentMSecsSinceEpoch() - m_pass.startedMs;
    m_runningPassGeneration = -1;
    m_pass = Pass();
    if (!stopped) {
        m_session->setProgressVisible(true);
        startProgress();
        m_session->setProgressValue(MonitorSession::kProgressMin);
        if (tookMs > m_passTimer->interval() && !m_overrunTold) {
            m_overrunTold = true;
            emit passOverran(tookMs);
        }
    }
    emit passFinished();
    if (first && !stopped && m_session->state() == MonitorState::Starting)
        m_startPause.start(qMax(0, m_pacingMs));
}

bool MonitorCycle::dueThisPass(const SiteRow& row) const
{
    const SiteSettingsStore* settings = m_session->siteSettings();
    if (!settings || row.id == kNoSite)
        return true;
    const int seconds = settings->settings(row.id).timing.clamped().intervalSeconds;
    const qint64 passMs = qMax(1, m_passTimer->interval());
    if (seconds <= 0 || qint64(seconds) * 1000 <= passMs)
        return true;
    const qint64 passes = (qint64(seconds) * 1000 + passMs - 1) / passMs;
    const auto it = m_checkedInPass.constFind(row.id);
    return it == m_checkedInPass.constEnd() || m_passNumber - *it >= passes;
}

bool MonitorCycle::runCheck(const SiteRowRef& row, bool forPass)
{
    const int number = m_session->table()->numberOf(row);
    if (number == 0)
        return false;
    m_session->setCurrentRow(number);
    emit checkStarted(number);
    m_parallel->noteStarted(row);
    if (forPass && row->id != kNoSite)
        m_checkedInPass.insert(row->id, m_passNumber);
    CheckJob* job = m_session->check()->start(row, false, this);
    if (!job)
        return false; // removed by a listener of checkStarted
    m_job = job;
    m_jobForPass = forPass;
    if (forPass)
        m_passCheckPending = true;
    connect(job, &CheckJob::finished, this, [this, job] {
        job->deleteLater();
        if (m_job == job)
            checkEnded();
    });
    return true;
}

void MonitorCycle::checkEnded()
{
    m_job = nullptr;
    m_jobForPass = false;
    while (!m_waiting.isEmpty()) {
        if (const SiteRowRef row = m_waiting.takeFirst().lock(); row && runCheck(row, false))
            return;
    }
    if (m_passCheckPending) {
        m_passCheckPending = false;
        passCheckDone();
    } else if (m_pass.waitsForSlot) {
        advancePass();
    }
}

void MonitorCycle::checkNow(const SiteRowRef& row)
{
    if (!row || m_session->table()->numberOf(row) == 0)
        return;
    if (m_parallel->isRunning()) {
        m_parallel->checkNow(row);
        return;
    }
    if (m_job) {
        const bool queued = std::any_of(m_waiting.cbegin(), m_waiting.cend(),
                                        [&row](const SiteRowWeak& w) { return w.lock() == row; });
        if (!queued)
            m_waiting.append(row);
        return;
    }
    runCheck(row, false);
}

void MonitorCycle::progressTick()
{
    m_session->setProgressVisible(true);
    // The bar stops at its maximum: with no row ticked nothing resets it between passes.
    m_session->setProgressValue(qMin(m_session->progressValue() + 1, MonitorSession::kProgressMax));
}
