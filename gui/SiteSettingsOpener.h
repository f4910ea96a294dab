#pragma once

#include "sites/SiteRow.h"

#include <QObject>
#include <QString>

class AlertService;
class MonitorSession;
class QWidget;

// "网站设置…": opens a site's own settings window and keeps what it chooses:
// its options in sites.json, its maintenance windows with the alerts' settings,
// the authority file in duvidar.ini.
class SiteSettingsOpener : public QObject
{
    Q_OBJECT
public:
    SiteSettingsOpener(MonitorSession* session, AlertService* alerts, const QString& siteFolder,
                       QWidget* main);

    void open(const SiteRowRef& row);

private:
    MonitorSession* m_session;
    AlertService* m_alerts;
    QString m_siteFolder;
    QWidget* m_main;
};
