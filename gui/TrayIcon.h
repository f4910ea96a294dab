#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

class QMenu;
class QSystemTrayIcon;

// The icon in the desktop's system tray: its tool tip says whether monitoring
// is on and how many sites are at fault; a click asks for the main window.
// Where the desktop has no tray the state is still kept, and nothing shows.
class TrayIcon : public QObject
{
    Q_OBJECT
public:
    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    void setMonitoring(bool on);
    void setFaultCount(int count);
    // An alert that could not be sent, on a line of its own; empty for none.
    void setAlertFailure(const QString& failure);
    // "全部静音至 14:30（…）" on a line of its own while the alarms are muted.
    void setMuteLine(const QString& line);
    bool monitoring() const { return m_monitoring; }
    int faultCount() const { return m_faultCount; }

    // The latest alarm could not be heard, and why; empty once one is heard.
    void setSoundError(const QString& error);
    QString soundError() const { return m_soundError; }

    QString toolTip() const;
    // The picture shown in the tray: the program's own icon.
    QIcon icon() const { return m_icon; }

    // What a click on the tray icon does; the real icon calls this.
    void activate();
    // The menu of the icon ("trayMenu"), kept also where the desktop has no
    // tray; whoever has commands for it adds them.
    QMenu* menu() const { return m_menu; }

signals:
    void raiseRequested();
    // The monitoring state or the fault count changed.
    void stateChanged();

private:
    void update();

    QSystemTrayIcon* m_tray = nullptr;
    QIcon m_icon;
    QMenu* m_menu;
    QString m_shownToolTip;
    QString m_soundError;
    bool m_monitoring = false;
    int m_faultCount = 0;
    QString m_alertFailure;
    QString m_muteLine;
};
