#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// The scheduler's sense of time: a monotonic clock in milliseconds and one
// alarm on it. The program's runs on the event loop's timers; a test hands
// the scheduler one it moves by hand, so that a check due in a minute is
// seen to start at that very millisecond without anyone waiting a minute.
class WakeClock : public QObject
{
    Q_OBJECT
public:
    explicit WakeClock(QObject* parent = nullptr);
    ~WakeClock() override;

    virtual qint64 nowMs() const;
    // woke() comes once at `atMs` (at once when that has passed), instead of
    // any wake asked for before.
    virtual void wakeAt(qint64 atMs);
    virtual void cancel();

signals:
    void woke();

private:
    QElapsedTimer m_elapsed;
    QTimer m_timer;
};
