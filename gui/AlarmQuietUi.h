#pragma once

#include "alerts/AlarmQuiet.h"

#include <QObject>
#include <QPointer>
#include <QString>

class MainStatusBar;
class MonitorSession;
class QAction;
class QMenu;
class SiteTableModel;

// The operator's side of the quieted alarms: "确认报警" on a site or on every
// site that rings, "全部静音 N 分钟" from a menu (the main window's row menu
// and the tray's build theirs here), the line in the status bar that says
// until when, and the row's mark (the alarm count in the list's own colour,
// who and since when in the tips). What is done is done as this computer's
// user.
class AlarmQuietUi : public QObject
{
    Q_OBJECT
public:
    AlarmQuietUi(AlarmQuiet* quiet, MonitorSession* session, SiteTableModel* model,
                 MainStatusBar* status, QObject* parent = nullptr);

    AlarmQuiet* quiet() const { return m_quiet; }

    // Acknowledges the site's alarm; the status bar says how it went.
    void acknowledge(SiteId site);
    // Every site whose alarm rings and is not yet acknowledged.
    void acknowledgeAll();

    // "全部静音 15 分钟" … "全部静音 120 分钟", "取消静音" and the box "静音时也暂停报警消息",
    // added to `menu` and kept in step as it opens.
    void fillMuteMenu(QMenu* menu);
    // Whether a mute begun from a menu holds the alerts too.
    bool alertsToo() const { return m_alertsToo; }
    void setAlertsToo(bool on) { m_alertsToo = on; }
    void mute(int minutes);

    // "全部静音至 14:30（报警消息照常发送）"; empty without a mute.
    QString muteText() const;
    // "已确认报警：zhang，01-04 22:15 起"; empty when the site's alarm is not acknowledged.
    QString acknowledgedText(SiteId site) const;

private:
    void showMute();
    void refresh(SiteId site);
    QString siteName(SiteId site) const;

    AlarmQuiet* m_quiet;
    MonitorSession* m_session;
    SiteTableModel* m_model;
    MainStatusBar* m_status;
    bool m_alertsToo = false;
    QString m_shownNotice; // the status bar's notice of a mute, while it is the one shown
};
