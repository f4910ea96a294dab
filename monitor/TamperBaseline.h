#pragma once

#include <QObject>

class Watchdog;

// The tamper check ("挂马检测") switch: the toolbar's "gm" command switches the
// ticked rows on (taking a snapshot of the page as the baseline page) or off.
class TamperBaseline : public QObject
{
    Q_OBJECT
public:
    explicit TamperBaseline(Watchdog* watchdog);

    void tamperCommand();
    // Stores the page of row `row` as its baseline page; a failure is recorded
    // like a failed check. Never throws.
    void TakeBaseline(int row);

signals:
    void snapshotStarted(int row);
    void snapshotFinished(int row);

private:
    Watchdog* m_watchdog;
};
