#pragma once

#include <QObject>

class DesktopNotifier;
class Form1;
class TrayIcon;

// Ties the main window to the desktop: an alarm becomes a desktop
// notification, the tray icon follows the monitoring state and the number of
// sites at fault, and a click on the tray icon (or a second start on the same
// folder, through raiseWindow) brings the window to the front.
class DesktopIntegration : public QObject
{
    Q_OBJECT
public:
    DesktopIntegration(Form1* window, DesktopNotifier* notifier, TrayIcon* tray,
                       QObject* parent = nullptr);

    // Rows whose status shows a fault (the status cell in the fault colour).
    int faultCount() const;

    void raiseWindow();

private:
    void alarmRaised();
    void updateTray();

    Form1* m_window;
    DesktopNotifier* m_notifier;
    TrayIcon* m_tray;
};
