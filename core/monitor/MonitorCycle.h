#pragma once

#include "sites/SiteRow.h"

#include <QList>
#include <QObject>

class MonitorSession;
class QTimer;

// Monitoring on and off, the passes over the ticked rows (Timer1), the
// progress bar's count of seconds between passes (Timer2), and the pacing
// pause after every check.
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

    QTimer* passTimer() const { return m_passTimer; }
    QTimer* progressTimer() const { return m_progressTimer; }

    // Toolbar button "ks": starts monitoring (running a first pass at once) or stops it.
    StartStop startStopCommand();
    // One monitoring pass over the ticked rows, in table order.
    void runPass();
    void progressTick();
    // Checks `row` now, ticked or not, monitoring on or off, with the usual
    // outcome, counters and alarm. While the cycle is in a fetch (a pass's or
    // another such check's) the row waits its turn right after that fetch.
    void checkNow(const SiteRowRef& row);
    // Rows waiting for their turn to be checked now.
    int waitingChecks() const { return static_cast<int>(m_waiting.size()); }

    bool passRunning() const;
    int pacingMs() const { return m_pacingMs; }
    // Tests shorten the pacing pause; the program keeps 888 ms.
    void setPacingMs(int ms) { m_pacingMs = ms; }

signals:
    void checkStarted(int row);
    void pacingStarted();
    void passFinished();

private:
    void stop();
    void runCheck(const SiteRowRef& row);
    void checkWaitingRows();
    void startProgress();

    MonitorSession* m_session;
    QTimer* m_passTimer;
    QTimer* m_progressTimer;
    int m_pacingMs = kPacingMs;
    // Each stop starts a new generation; a pass of an older one ends after its
    // check in progress.
    quint64 m_generation = 0;
    qint64 m_runningPassGeneration = -1;
    bool m_checking = false;
    QList<SiteRowWeak> m_waiting;
};
