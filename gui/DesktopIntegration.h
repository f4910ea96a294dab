#pragma once

#include "events/CheckEvents.h"

#include <QObject>
#include <QSet>

class QTimer;

class DesktopNotifier;
class MainWindow;
struct SiteRow;
class TrayIcon;

// Ties the main window to the desktop: an alarm event becomes a desktop
// notification, the tray icon follows the monitoring state and, after each
// check event, the number of sites at fault, and a click on the tray icon (or a second start on the
// same folder, through raiseWindow) brings the window to the front.
class DesktopIntegration : public QObject
{
    Q_OBJECT
public:
    DesktopIntegration(MainWindow* window, DesktopNotifier* notifier, TrayIcon* tray,
                       QObject* parent = nullptr);

    // Rows whose latest check or snapshot failed.
    int faultCount() const { return int(m_faulty.size()); }

    void raiseWindow();

private:
    void alarmRaised(const AlarmRaised& alarm);
    void scheduleTrayUpdate();
    void updateTray();
    // Keeps the rows at fault as each one changes: no walk of the whole
    // list for each check.
    void noteRows(int first, int last);
    void recount();

    MainWindow* m_window;
    QTimer* m_trayUpdate;
    DesktopNotifier* m_notifier;
    TrayIcon* m_tray;
    QSet<const SiteRow*> m_faulty;
};
