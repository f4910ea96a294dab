#pragma once

#include <QObject>
#include <QString>

class Watchdog;

// Shows each connection-state report of the fetcher in the last cell
// ("服务器状态") of row CurrentRow.
class ConnectionStateDisplay : public QObject
{
    Q_OBJECT
public:
    explicit ConnectionStateDisplay(Watchdog* watchdog);

    // The text for a state number, or an empty string for numbers without one.
    static QString stateText(int state);

public slots:
    void StateChanged(int State);

private:
    Watchdog* m_watchdog;
};
