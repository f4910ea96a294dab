#pragma once

#include <QElapsedTimer>
#include <QObject>

class QTimer;

// A 10 ms timer on the UI thread that records how late its ticks come: the
// longest gap between two ticks beyond the interval is the longest time the
// thread was busy with something else, i.e. the longest freeze a user sees.
class TimerLatencyProbe : public QObject
{
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 10;

    explicit TimerLatencyProbe(QObject* parent = nullptr);

    void start();
    void stop();
    // Longest delay of a tick past its due time, in milliseconds.
    double maxDelayMs() const { return m_maxDelayNs / 1e6; }
    // CPU time the UI thread itself used during that longest gap: close to the
    // gap when the thread was busy, small when it was merely not scheduled.
    double maxGapCpuMs() const { return m_maxGapCpuNs / 1e6; }
    qint64 ticks() const { return m_ticks; }

private:
    void tick();

    QTimer* m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_maxDelayNs = 0;
    qint64 m_lastCpuNs = 0;
    qint64 m_maxGapCpuNs = 0;
    qint64 m_ticks = 0;
};
