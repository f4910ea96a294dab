#include "TimerLatencyProbe.h"

#include "BenchClock.h"

#include <QTimer>

TimerLatencyProbe::TimerLatencyProbe(QObject* parent) : QObject(parent), m_timer(new QTimer(this))
{
    // A coarse timer may fire up to 5% late by design; that is not the
    // thread's fault, so the probe asks for precise ticks.
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(kIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &TimerLatencyProbe::tick);
}

void TimerLatencyProbe::start()
{
    m_maxDelayNs = 0;
    m_maxGapCpuNs = 0;
    m_ticks = 0;
    m_lastCpuNs = BenchClock::threadCpuNs();
    m_clock.start();
    m_lastNs = 0;
    m_timer->start();
}

void TimerLatencyProbe::stop()
{
    m_timer->stop();
    tick(); // a freeze right at the end counts too
}

void TimerLatencyProbe::tick()
{
    const qint64 now = m_clock.nsecsElapsed();
    const qint64 cpu = BenchClock::threadCpuNs();
    const qint64 delay = now - m_lastNs - qint64(kIntervalMs) * 1000000;
    if (delay > m_maxDelayNs) {
        m_maxDelayNs = delay;
        m_maxGapCpuNs = cpu - m_lastCpuNs;
    }
    m_lastNs = now;
    m_lastCpuNs = cpu;
    ++m_ticks;
}
