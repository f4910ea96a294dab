#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class MonitorSession;
class OverviewWindow;
class SiteTableModel;
class StatusPageWriter;
class QWidget;

// "总览" and the status page as the main window offers them: one overview
// window at a time over the session's table and groups, and the writer of
// the status page, which runs whether or not the window is open.
class OverviewOpener : public QObject
{
    Q_OBJECT
public:
    OverviewOpener(MonitorSession* session, const SiteTableModel* model, const QString& folder,
                   QWidget* window);

    // Opens the window, or raises it with its figures taken again.
    OverviewWindow* open();
    StatusPageWriter* statusPages() const { return m_statusPages; }

private:
    MonitorSession* m_session;
    const SiteTableModel* m_model;
    QString m_historyPath;
    QWidget* m_window;
    StatusPageWriter* m_statusPages;
    QPointer<OverviewWindow> m_overview;
};
