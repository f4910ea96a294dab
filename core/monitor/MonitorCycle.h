#pragma once

#include "sites/SiteRow.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

class CheckJob;
class MonitorSession;
class ParallelChecks;

// Monitoring on and off, the passes over the ticked rows (Timer1), the
// progress bar's count of seconds between passes (Timer2), and the pacing
// pause after every check. Nothing here waits: a check is a job whose end
// moves the pass on, and a pause is a timer.
class MonitorCycle : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPassIntervalMs = 65535;
    static constexpr int kProgressIntervalMs = 1000;
    static constexpr int kPacingMs = 888;

    enum class StartStop
    {
        Started,
        Stopped,
        NothingTicked, // nothing changed: there is no ticked row to watch
    };

    explicit MonitorCycle(MonitorSession* session);
    ~MonitorCycle() override;

    QTimer* passTimer() const { return m_passTimer; }
    QTimer* progressTimer() const { return m_progressTimer; }

    // Toolbar button "ks": starts monitoring (its first pass begins at once;
    // monitoring is on once that pass and its pause are over) or stops it:
    // the pass ends at once and a check under way is cancelled, counting
    // nothing.
    StartStop startStopCommand();
    // Starts a monitoring pass over the ticked rows, in table order; nothing
    // when one is running.
    void runPass();
    void progressTick();
    // Checks `row` now, ticked or not, monitoring on or off, with the usual
    // outcome, counters and alarm. While a check runs (a pass's or another
    // such one) the row waits its turn right after it.
    void checkNow(const SiteRowRef& row);
    // Rows waiting for their turn to be checked now.
    int waitingChecks() const { return static_cast<int>(m_waiting.size()); }

    bool passRunning() const;
    // Whether a check is under way (or, in "同时检查", waits for its server).
    bool checking() const;
    // The scheduler of "同时检查".
    ParallelChecks* parallel() const { return m_parallel; }
    int pacingMs() const { return m_pacingMs; }
    // Tests shorten the pacing pause; the program keeps 888 ms.
    void setPacingMs(int ms) { m_pacingMs = ms; }

signals:
    void checkStarted(int row);
    void pacingStarted();
    void passFinished();
    // A pass took longer than the pass interval (`passMs`): the sites are
    // checked less often than every pass. Told once a start of monitoring.
    void passOverran(qint64 passMs);

private:
    void stop();
    // Starts the check of `row`; false when the row is gone.
    bool runCheck(const SiteRowRef& row, bool forPass);
    void checkEnded();
    void advancePass();
    void passCheckDone();
    void endPass(bool stopped);
    void startProgress();
    bool parallelMode() const;
    // Hands monitoring to the scheduler of "同时检查"; `fresh` at a start.
    void startParallel(bool fresh);

    MonitorSession* m_session;
    ParallelChecks* m_parallel;
    QTimer* m_passTimer;
    QTimer* m_progressTimer;
    QTimer m_pacing;
    QTimer m_startPause;
    int m_pacingMs = kPacingMs;
    // Each stop starts a new generation; a pass of an older one goes no further.
    quint64 m_generation = 0;
    qint64 m_runningPassGeneration = -1;

    // The pass under way: the rows looked at, in order, and how far it is.
    struct Pass
    {
        // The ticked rows looked at.
        QList<SiteRowRef> visited;
        QSet<const SiteRow*> seen;
        qint64 startedMs = 0;
        bool first = false;        // the first pass of a start
        bool waitsForSlot = false; // its next row waits for a check under way
    };
    Pass m_pass;
    // Passes begun since the start, and the pass in which each site with an
    // interval of its own was last checked: such a site is checked every
    // whole number of passes its interval rounds up to.
    qint64 m_passNumber = 0;
    QHash<SiteId, qint64> m_checkedInPass;
    bool dueThisPass(const SiteRow& row) const;
    bool m_overrunTold = false;
    bool m_starting = false; // the next pass is a start's first

    // The one check under way, and whether the pass waits for its end.
    QPointer<CheckJob> m_job;
    bool m_jobForPass = false;
    bool m_passCheckPending = false;
    QList<SiteRowWeak> m_waiting;
};
