#pragma once

#include "sites/SiteRow.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <map>

class CheckJob;
class MonitorSession;
class WakeClock;

// "同时检查": up to the chosen number of checks at once, each ticked site
// when its own interval is due (from the start of its last check), never two
// at a time to one server (host and port) and never two starts to one
// server closer than the pacing pause, so that a server sees the pace it saw
// of one check after another. Sites wait in a queue per server, as a
// download manager keeps one per host; servers take turns in the order they
// got work. A round is the checks that fell due while others were still
// waiting or running: its share done is what the progress bar shows.
// Nothing looks through the table on a beat: each ticked site waits in a
// list by the time it falls due, and one wake is set for the earliest of
// those and of the servers' pauses, set again whenever that changes, so a
// check starts when its interval is over and an idle monitor costs nothing.
class ParallelChecks : public QObject
{
    Q_OBJECT
public:
    explicit ParallelChecks(MonitorSession* session, QObject* parent = nullptr);
    ~ParallelChecks() override;

    // Starts scheduling: with `fresh`, every ticked site is due at once;
    // without, each when its interval since its latest check is over.
    void start(bool fresh);
    // A check of `row` started elsewhere ("依次检查"): its next one falls due
    // an interval later, and its server's pause runs from now.
    void noteStarted(const SiteRowRef& row);
    // Starts no further check; those under way end as usual and count.
    void drain();
    // Cancels every check under way (they count nothing) and forgets the queues.
    void stop();
    bool isRunning() const { return m_running; }
    // Whether a check is under way or waits for its turn.
    bool busy() const { return !m_jobs.isEmpty() || m_waiting > 0; }
    int runningChecks() const { return int(m_jobs.size()); }
    // Checks `row` as soon as its server allows, ticked or not, ahead of the
    // sites that fell due.
    void checkNow(const SiteRowRef& row);
    // The current round's checks done, of all of them; both 0 between rounds.
    int roundDone() const { return m_roundDone; }
    int roundTotal() const { return m_roundTotal; }
    // The clock the intervals and pauses are measured on, and woken by;
    // the scheduler takes it over (tests hand it one they move by hand).
    void setClock(WakeClock* clock);

signals:
    void checkStarted(int row);
    void roundFinished();

private:
    struct Waiting
    {
        SiteRowWeak row;
        bool asked = false; // by "立即检查": checked even when not ticked
    };
    struct Server
    {
        QList<Waiting> queue;
        bool busy = false;
        qint64 lastStartMs = 0;
        bool started = false;
    };
    struct Site
    {
        SiteRowWeak row; // tells a reused address from the row it was
        qint64 nextDueMs = 0;
        bool pending = false;   // waiting or running
        bool scheduled = false; // in m_due under nextDueMs
    };

    // Every ticked site's next due time, from the table as it is now.
    void scheduleAll();
    // Puts a ticked site that is neither waiting nor running in m_due.
    void schedule(const SiteRowRef& row);
    void rowsTicked(int first, int last);
    // Queues the sites whose time has come.
    void takeDue();
    void wake();
    void dispatch();
    void enqueue(const SiteRowRef& row, bool asked);
    void ended(CheckJob* job);
    void countDone();
    void showProgress();
    Site& site(const SiteRowRef& row);
    qint64 intervalMs(const SiteRow& row) const;

    MonitorSession* m_session;
    bool m_running = false;
    bool m_draining = false;
    WakeClock* m_clock;
    // Sites waiting for their time, by when it comes; an entry whose site was
    // queued or forgotten meanwhile is passed over.
    std::multimap<qint64, SiteRowWeak> m_due;
    QHash<QString, Server> m_servers;
    // Servers with sites waiting, in the order they got them.
    QList<QString> m_order;
    QHash<const SiteRow*, Site> m_sites;
    struct Running
    {
        QString server;
        SiteRowWeak row;
        bool reachedServer = false; // its first connection came
    };
    QHash<CheckJob*, Running> m_jobs;
    int m_waiting = 0;
    int m_roundDone = 0;
    int m_roundTotal = 0;
};
