#include "support/ManualClock.h"

#include <QTimer>

void ManualClock::wakeAt(qint64 atMs)
{
    m_wakeAt = atMs;
    // A wake already due comes from the event loop, as a timer's would.
    if (atMs <= m_now) {
        QTimer::singleShot(0, this, [this] {
            if (m_wakeAt >= 0 && m_wakeAt <= m_now) {
                m_wakeAt = -1;
                emit woke();
            }
        });
    }
}

void ManualClock::advance(qint64 ms)
{
    const qint64 end = m_now + ms;
    while (m_wakeAt >= 0 && m_wakeAt <= end) {
        m_now = qMax(m_now, m_wakeAt);
        m_wakeAt = -1;
        emit woke();
    }
    m_now = end;
}
