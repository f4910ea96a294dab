#pragma once

#include "sites/SiteRow.h"

#include <QObject>
#include <QString>

#include <vector>

class AlertService;
class ListUndo;
class MonitorSession;
class RequestSecrets;
class QWidget;

// "网站设置…": opens a site's own settings window and keeps what it chooses:
// its options in sites.json, its maintenance windows with the alerts' settings,
// the authority file in duvidar.ini; on several sites at once, the
// settings ticked in ManySiteSettingsWindow.
class SiteSettingsOpener : public QObject
{
    Q_OBJECT
public:
    SiteSettingsOpener(MonitorSession* session, AlertService* alerts, ListUndo* undo,
                       const QString& siteFolder, QWidget* main);

    void open(const SiteRowRef& row);
    // On several sites: the settings ticked go to all of them in one step that
    // one undo takes back; `model` is the site whose rules the others may take.
    void openMany(const std::vector<SiteRowRef>& rows, const SiteRowRef& model);
    // Where the requests keep their secrets and the program's proxy its
    // password; loadRequestSecrets() reads them once the list is loaded.
    RequestSecrets* requestSecrets() const { return m_requestSecrets; }
    void loadRequestSecrets();

private:
    MonitorSession* m_session;
    AlertService* m_alerts;
    ListUndo* m_undo;
    QString m_siteFolder;
    QWidget* m_main;
    RequestSecrets* m_requestSecrets = nullptr;
};
