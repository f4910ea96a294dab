#pragma once

#include "monitor/WakeClock.h"

// A scheduler's clock that moves only when the test moves it: its wake comes
// the moment the time reaches it, and the test can read when that will be.
class ManualClock : public WakeClock
{
    Q_OBJECT
public:
    using WakeClock::WakeClock;

    qint64 nowMs() const override { return m_now; }
    void wakeAt(qint64 atMs) override;
    void cancel() override { m_wakeAt = -1; }

    // When the wake asked for comes; -1: none is asked for.
    qint64 wakeAtMs() const { return m_wakeAt; }
    // Moves the time on by `ms`, waking the scheduler on the way whenever its
    // wake is reached (a wake it then asks for within the step comes too).
    void advance(qint64 ms);

private:
    qint64 m_now = 0;
    qint64 m_wakeAt = -1;
};
