#pragma once

#include "sites/SiteRow.h"

#include <QObject>

class MonitorSession;

// The tamper check's switch: the toolbar's "gm" command switches the ticked
// rows on (taking a snapshot of the page as the baseline) or off.
class TamperSwitch : public QObject
{
    Q_OBJECT
public:
    enum class Command
    {
        Done,
        MonitoringOff, // nothing changed: the switch needs monitoring on
        NothingTicked, // no ticked row was met
    };

    explicit TamperSwitch(MonitorSession* session);

    Command tamperCommand();
    // The same switch for one row, ticked or not, under the same rule.
    Command tamperRow(const SiteRowRef& row);
    // Stores the row's page as its baseline; a failure is applied to the row
    // like a failed check.
    void takeBaseline(const SiteRowRef& row);

signals:
    void snapshotStarted(int row);
    void snapshotFinished(int row);

private:
    void switchRow(const SiteRowRef& row);

    MonitorSession* m_session;
};
