#pragma once

#include <QObject>

class QTimer;
class Watchdog;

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

    explicit MonitorCycle(Watchdog* watchdog);

    QTimer* Timer1() const { return m_timer1; }
    QTimer* Timer2() const { return m_timer2; }

    // Toolbar button "ks": starts monitoring (running a first pass at once) or stops it.
    void startStopCommand();
    // One monitoring pass over the ticked rows, in table order.
    void runPass();
    void progressTick();

    bool passRunning() const;
    int pacingMs() const { return m_pacingMs; }
    // Tests shorten the pacing pause; the program keeps 888 ms.
    void setPacingMs(int ms) { m_pacingMs = ms; }

signals:
    void passStarted();
    void passFinished();
    void checkStarted(int row);
    void checkFinished(int row);

private:
    void stop();

    Watchdog* m_watchdog;
    QTimer* m_timer1;
    QTimer* m_timer2;
    int m_pacingMs = kPacingMs;
    // Each stop starts a new generation; a pass of an older one ends after its
    // check in progress.
    quint64 m_generation = 0;
    qint64 m_runningPassGeneration = -1;
};
