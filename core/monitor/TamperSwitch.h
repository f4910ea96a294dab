#pragma once

#include "sites/SiteRow.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

class CheckJob;
class MonitorSession;

// The tamper check's switch: the toolbar's "gm" command switches the ticked
// rows on (taking a snapshot of the page as the baseline) or off. The rows
// are switched one after another, each snapshot followed by the pacing
// pause; the switch is busy until the last one is done. Nothing waits: a
// snapshot is a check job, the pause a timer.
class TamperSwitch : public QObject
{
    Q_OBJECT
public:
    enum class Command
    {
        Done,
        MonitoringOff, // nothing changed: the switch needs monitoring on
        NothingTicked, // no ticked row was met
        PortRefused,   // a port check was met: it has no page, so its tamper check stays off
    };

    explicit TamperSwitch(MonitorSession* session);
    ~TamperSwitch() override;

    Command tamperCommand();
    // The same switch for one row, ticked or not, under the same rule.
    Command tamperRow(const SiteRowRef& row);
    // Starts storing the row's page as its baseline; a failure is applied to
    // the row like a failed check. snapshotFinished() tells its end.
    void takeBaseline(const SiteRowRef& row);

signals:
    void snapshotStarted(int row);
    void snapshotFinished(int row);

private:
    void switchNext();
    // Starts the snapshot; false when the row is gone.
    bool startSnapshot(const SiteRowRef& row, bool paced);
    // A row whose check has no page to compare: its tamper check cannot go on.
    static bool refusesTamper(const SiteRow& row);

    MonitorSession* m_session;
    // Rows still to switch, in table order.
    QList<SiteRowWeak> m_queue;
    QPointer<CheckJob> m_job;
    QTimer m_pause;
};
