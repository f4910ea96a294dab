/*
 * Runs site checks side by side, up to the session's limit and one at a time for each server, with
 * a pause between two starts on the same server. A ticked row waits in m_due under its due time,
 * moves to its server's queue when that time comes, and becomes a CheckJob once dispatch finds the
 * server free; the job's end files the row again. Table changes, job ends and one clock, set to
 * the next due time or end of a pause, drive these steps. The scheduled and pending flags in
 * m_sites keep a row from being filed or queued twice.
 */
#include "monitor/ParallelChecks.h"

#include "monitor/CheckKind.h"
#include "monitor/MonitorCycle.h"
#include "monitor/MonitorSession.h"
#include "monitor/SiteCheck.h"
#include "monitor/WakeClock.h"
#include "sites/SiteSettingsStore.h"
#include "sites/SiteTable.h"

#include <limits>

ParallelChecks::ParallelChecks(MonitorSession* session, QObject* parent)
    : QObject(parent), m_session(session), m_clock(nullptr)
{
    setClock(new WakeClock(this));
    SiteTable* table = m_session->table();
    connect(table, &SiteTable::rowsInserted, this, &ParallelChecks::rowsTicked);
    connect(table, &SiteTable::rowsChanged, this,
            [this](int first, int last, SiteTable::Fields fields) {
                if (fields & SiteTable::Field::Checked)
                    rowsTicked(first, last);
            });
    connect(table, &SiteTable::reset, this, [this] {
        // While stopped there is nothing to refile: start files every row itself.
        if (m_running) {
            scheduleAll();
            wake();
        }
    });
    connect(table, &SiteTable::rowsRemoved, this, [this] {
        // Forget the rows that are gone, so that the table's changes do not pile up here.
        if (m_sites.size() > 2 * m_session->table()->count() + 64) {
            for (auto it = m_sites.begin(); it != m_sites.end();)
                it = it->row.expired() ? m_sites.erase(it) : std::next(it);
        }
    });
}

void ParallelChecks::setClock(WakeClock* clock)
{
    // Only a clock owned here is deleted; the new one is taken over as a child.
    if (m_clock && m_clock->parent() == this)
        delete m_clock;
    m_clock = clock;
    m_clock->setParent(this);
    connect(m_clock, &WakeClock::woke, this, &ParallelChecks::wake);
}

ParallelChecks::~ParallelChecks()
{
    // Checks under way end with the scheduler, telling nobody.
    const QList<CheckJob*> jobs = m_jobs.keys();
    // Emptied before the jobs are deleted, so that ended finds no entry should one of them still
    // signal.
    m_jobs.clear();
    qDeleteAll(jobs);
}

void ParallelChecks::start(bool fresh)
{
    stop();
    m_running = true;
    m_draining = false;
    // Without the old entries every row is due at time 0, so at once; otherwise rows keep the due
    // times they had. The servers' last starts stay either way, so the pause holds across a
    // restart.
    if (fresh)
        m_sites.clear();
    scheduleAll();
    wake();
}

// Empties everything that waits but lets jobs under way run on. Their rows stay pending until
// ended clears them, and with m_running off ended starts nothing more.
void ParallelChecks::drain()
{
    m_draining = true;
    m_clock->cancel();
    m_due.clear();
    for (Server& server : m_servers)
        server.queue.clear();
    m_order.clear();
    m_waiting = 0;
    for (Site& s : m_sites)
        s.pending = s.scheduled = false;
    for (const Running& running : std::as_const(m_jobs)) {
        if (const SiteRowRef row = running.row.lock())
            site(row).pending = true;
    }
    m_running = false;
    m_roundDone = m_roundTotal = 0;
}

void ParallelChecks::stop()
{
    drain();
    // Cancelled: what they would have found counts nothing.
    const QList<CheckJob*> jobs = m_jobs.keys();
    // ended will not run for these jobs, so their servers are freed here, and their rows' pending
    // flags below; a flag left set would make schedule refuse the row.
    for (auto it = m_jobs.cbegin(); it != m_jobs.cend(); ++it)
        m_servers[it->server].busy = false;
    m_jobs.clear();
    qDeleteAll(jobs);
    for (Site& s : m_sites)
        s.pending = false;
    m_draining = false;
}

ParallelChecks::Site& ParallelChecks::site(const SiteRowRef& row)
{
    // Makes an entry when there is none: its empty row differs from the one asked for, so it is
    // filled in as due at 0.
    Site& s = m_sites[row.get()];
    // A row at the address of one removed before is a row of its own.
    if (s.row.lock() != row)
        s = Site{row, 0, false, false};
    return s;
}

qint64 ParallelChecks::intervalMs(const SiteRow& row) const
{
    const SiteSettingsStore* settings = m_session->siteSettings();
    if (settings && row.id != kNoSite) {
        const int seconds = settings->settings(row.id).timing.clamped().intervalSeconds;
        // Widened before multiplying: above 2,147,483 seconds the product no longer fits an int.
        if (seconds > 0)
            return qint64(seconds) * 1000;
    }
    return MonitorCycle::kPassIntervalMs;
}

// Counts a check as begun now without starting a job: the row's next due time and the server's
// pause both run from this moment.
void ParallelChecks::noteStarted(const SiteRowRef& row)
{
    const qint64 now = m_clock->nowMs();
    site(row).nextDueMs = now + intervalMs(*row);
    Server& server = m_servers[CheckKinds::serverOf(row->url)];
    server.started = true;
    server.lastStartMs = now;
}

void ParallelChecks::scheduleAll()
{
    // Rebuilt from the due times kept in m_sites. Pending rows are left out by schedule, so one
    // queued or being checked is not doubled.
    m_due.clear();
    for (Site& s : m_sites)
        s.scheduled = false;
    SiteTable* table = m_session->table();
    for (int r = 1; r <= table->count(); ++r)
        schedule(table->at(r));
    if (m_sites.size() > 2 * table->count() + 64) {
        for (auto it = m_sites.begin(); it != m_sites.end();)
            it = it->row.expired() ? m_sites.erase(it) : std::next(it);
    }
}

void ParallelChecks::schedule(const SiteRowRef& row)
{
    if (!row || !row->checked)
        return;
    Site& s = site(row);
    if (s.pending || s.scheduled)
        return;
    s.scheduled = true;
    m_due.emplace(s.nextDueMs, row);
}

void ParallelChecks::rowsTicked(int first, int last)
{
    if (!m_running)
        return;
    SiteTable* table = m_session->table();
    // Rows are numbered from 1, and the range is cut to what the table holds now.
    for (int r = qMax(1, first); r <= qMin(last, table->count()); ++r)
        schedule(table->at(r));
    wake();
}

void ParallelChecks::takeDue()
{
    const qint64 now = m_clock->nowMs();
    SiteTable* table = m_session->table();
    while (!m_due.empty() && m_due.begin()->first <= now) {
        const auto first = m_due.begin();
        const qint64 due = first->first;
        const SiteRowRef row = first->second.lock();
        m_due.erase(first);
        if (!row)
            continue;
        Site& s = site(row);
        // Entries are not searched out of m_due when they go stale, but passed over here. A row
        // filed for 60000 and checked on request at 20000, with a 60 s interval, is next due at
        // 80000; its old entry then no longer matches.
        if (!s.scheduled || s.nextDueMs != due)
            continue; // queued meanwhile, or a row of its own at a reused address
        s.scheduled = false;
        // Unticked or removed while it waited: ticking it again brings it back.
        if (row->checked && table->numberOf(row) != 0)
            enqueue(row, false);
    }
}

void ParallelChecks::wake()
{
    if (!m_running)
        return;
    takeDue();
    dispatch();
}

void ParallelChecks::enqueue(const SiteRowRef& row, bool asked)
{
    Site& s = site(row);
    s.pending = true;
    s.scheduled = false; // its entry in m_due, if any, is passed over
    const QString key = CheckKinds::serverOf(row->url);
    Server& server = m_servers[key];
    // A server stands in m_order once, for as long as its queue holds anything.
    if (server.queue.isEmpty() && !m_order.contains(key))
        m_order.append(key);
    // A row asked for goes ahead of its own server's queue only; it still waits for a busy server,
    // the pause and a free slot.
    if (asked)
        server.queue.prepend({row, true});
    else
        server.queue.append({row, false});
    ++m_waiting;
    if (m_roundDone == m_roundTotal)
        m_roundDone = m_roundTotal = 0; // a new round
    ++m_roundTotal;
    showProgress();
}

void ParallelChecks::checkNow(const SiteRowRef& row)
{
    if (!row || m_session->table()->numberOf(row) == 0)
        return;
    if (site(row).pending)
        return; // already on its way
    enqueue(row, true);
    dispatch();
}

void ParallelChecks::dispatch()
{
    if (!m_running)
        return;
    const int most = m_session->checkMode().parallelChecks;
    const qint64 pacing = qMax(0, m_session->cycle()->pacingMs());
    qint64 wakeAt = std::numeric_limits<qint64>::max();
    SiteTable* table = m_session->table();
    for (int i = 0; i < m_order.size() && m_jobs.size() < most;) {
        const QString key = m_order.at(i);
        Server& server = m_servers[key];
        if (server.busy) {
            ++i;
            continue;
        }
        const qint64 now = m_clock->nowMs();
        // With the last start at 10000 and a pause of 500, a server looked at at 10200 is passed
        // over and the clock set for 10500. A busy server needs no wake time, as the end of its
        // job dispatches again.
        const qint64 readyAt = server.started ? server.lastStartMs + pacing : now;
        if (readyAt > now) {
            wakeAt = qMin(wakeAt, readyAt);
            ++i;
            continue;
        }
        const Waiting next = server.queue.takeFirst();
        --m_waiting;
        // Removing the server moves the next one to position i, so i advances only when it stays.
        if (server.queue.isEmpty())
            m_order.removeAt(i);
        else
            ++i;
        const SiteRowRef row = next.row.lock();
        const int number = row ? table->numberOf(row) : 0;
        if (number == 0 || (!next.asked && !row->checked)) {
            // Removed or unticked while it waited.
            if (row) {
                site(row).pending = false;
                schedule(row);
            }
            // Dropped rows count as done too, or the round would never reach its total.
            countDone();
            continue;
        }
        Site& s = site(row);
        // Counted from the start, so a slow check does not push the next one back. It is set
        // before the job is made: a row that gets no job is retried an interval later, not at
        // once.
        s.nextDueMs = now + intervalMs(*row);
        server.busy = true;
        server.started = true;
        server.lastStartMs = now;
        m_session->setCurrentRow(number);
        emit checkStarted(number);
        CheckJob* job = m_session->check()->start(row, false, this);
        if (!job) {
            server.busy = false;
            s.pending = false;
            schedule(row);
            countDone();
            continue;
        }
        m_jobs.insert(job, {key, row});
        connect(job, &CheckJob::finished, this, [this, job] { ended(job); });
        // The server sees a request when its connection comes, which a busy
        // moment here may hold back: the pause runs from then too, so that
        // two requests never reach it closer than the pause.
        connect(job, &CheckJob::connectionChanged, this, [this, job](ConnectionState state) {
            if (state != ConnectionState::Connected && state != ConnectionState::SendingRequest)
                return;
            const auto it = m_jobs.find(job);
            // Only the first connection of a job moves the pause; later ones, such as a second
            // fetch, do not.
            if (it == m_jobs.end() || it->reachedServer)
                return;
            it->reachedServer = true;
            Server& at = m_servers[it->server];
            at.lastStartMs = qMax(at.lastStartMs, m_clock->nowMs());
        });
    }
    if (!m_due.empty())
        wakeAt = qMin(wakeAt, m_due.begin()->first);
    if (wakeAt != std::numeric_limits<qint64>::max())
        m_clock->wakeAt(wakeAt);
    else
        m_clock->cancel();
}

void ParallelChecks::ended(CheckJob* job)
{
    const auto it = m_jobs.find(job);
    if (it == m_jobs.end())
        return;
    // Copied, since erasing ends the entry. The job is in the middle of its own signal, hence
    // deleteLater.
    const Running running = *it;
    m_jobs.erase(it);
    job->deleteLater();
    m_servers[running.server].busy = false;
    const SiteRowRef row = running.row.lock();
    if (row)
        site(row).pending = false;
    if (!m_running)
        return; // drained: the last checks end without starting others
    // Its next check falls due an interval after this one began.
    schedule(row);
    countDone();
    takeDue();
    dispatch();
}

void ParallelChecks::countDone()
{
    // A round is whatever was queued since the last time all was done, not a pass over the table.
    // Rows queued meanwhile lengthen it: 2 of 4 done becomes 2 of 5, and the bar steps back.
    if (m_roundDone < m_roundTotal)
        ++m_roundDone;
    showProgress();
    if (m_roundTotal > 0 && m_roundDone == m_roundTotal)
        emit roundFinished();
}

void ParallelChecks::showProgress()
{
    if (!m_running)
        return;
    constexpr int lowest = MonitorSession::kProgressMin;
    constexpr int highest = MonitorSession::kProgressMax;
    const int value = m_roundTotal == 0
                          ? highest
                          : lowest + int(qint64(highest - lowest) * m_roundDone / m_roundTotal);
    m_session->setProgressValue(value);
    m_session->setProgressVisible(true);
}
