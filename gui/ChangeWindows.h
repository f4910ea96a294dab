#pragma once

#include "sites/SiteRow.h"

#include <QObject>
#include <QPointer>

#include <vector>

class ChangeWindow;
class MonitorSession;
class QWidget;

// The open windows of what changed on a page, one per site at most, each
// following its site's row wherever the row moves; they go with the main
// window.
class ChangeWindows : public QObject
{
    Q_OBJECT
public:
    ChangeWindows(MonitorSession* session, QWidget* main);
    ~ChangeWindows() override;

    // The open window of row number `row`, if any.
    ChangeWindow* window(int row) const;
    // Opens (or raises) the window of row number `row`; false, and nothing
    // opens, when no page of that row differed.
    bool open(int row);
    void closeAll();

private:
    MonitorSession* m_session;
    QWidget* m_main;
    struct Open
    {
        SiteRowWeak row;
        QPointer<ChangeWindow> window;
    };
    std::vector<Open> m_open;
};
