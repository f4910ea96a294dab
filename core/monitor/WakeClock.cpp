/*
 * Monotonic time and a single-shot alarm, where each new wake replaces the one before.
 */
#include "monitor/WakeClock.h"

#include <climits>

WakeClock::WakeClock(QObject* parent) : QObject(parent)
{
    m_elapsed.start();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &WakeClock::woke);
}

WakeClock::~WakeClock() = default;

qint64 WakeClock::nowMs() const
{
    return m_elapsed.elapsed();
}

void WakeClock::wakeAt(qint64 atMs)
{
    // Bounded before the cast: a past time gives 0, a very distant one INT_MAX.
    m_timer.start(int(qBound(qint64(0), atMs - nowMs(), qint64(INT_MAX))));
}

void WakeClock::cancel()
{
    m_timer.stop();
}
