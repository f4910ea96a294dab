#pragma once

#include "alerts/AlertSettings.h"
#include "alerts/SecretStore.h"
#include "alerts/robots/RobotKind.h"

#include <QDialog>
#include <QHash>
#include <QPointer>

#include <memory>

class AlertKindBoxes;
class ChannelParts;
class KindFieldRows;
class AlertPolicyBox;
class AlertWindowFooter;
class CaFileField;
class AlertService;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class RobotSender;

// "电话报警" (objectName "PushAlertWindow"): the channels that carry alerts
// to one person's phone (pushes, text messages, calls) and to the groups'
// robots, each kind in its part and with its own settings as its
// description (RobotKind) says, each channel with its events and a test
// send. Secrets are typed, stored as secrets and never shown again.
class PushAlertWindow : public QDialog
{
    Q_OBJECT
public:
    explicit PushAlertWindow(AlertService* service, QWidget* parent = nullptr);
    ~PushAlertWindow() override;

    // A new channel in the group robots' part, or in `audience`'s.
    void addClicked();
    void addChannel(RobotKind::Audience audience);
    void removeClicked();
    void sendTestClicked();
    void okClicked();

    int robotCount() const { return int(m_robots.size()); }
    QString statusText() const;

private:
    struct Robot
    {
        AlertSettings::Robot robot;
        QString secret; // typed in this window; empty: the stored one
        QString header;
        QHash<QString, QString> typed; // the kind's secret fields typed here
        QString address;               // typed in this window, whole, when addressTyped
        bool addressTyped = false;     // else the stored one stays
        int origin = -1;               // its number in the settings, -1 when added here
    };

    void load();
    void refreshParts();
    const RobotKind* shownKind() const;
    void showRobot(int index);
    void keepRobot();
    QString robotLabel(const Robot& robot) const;
    void send(RobotSender* sender);
    // The whole address of a robot whose address was not typed here.
    static QString storedAddress(const Robot& r, const SecretStore::Values& stored);

    AlertService* m_service;
    QList<Robot> m_robots;
    int m_shown = -1;
    ChannelParts* m_parts;
    // Not a widget: the window owns it, the rows it adds are the form's.
    std::unique_ptr<KindFieldRows> m_fields;
    QCheckBox* m_enabled;
    QComboBox* m_platform;
    QLineEdit* m_url;
    QString m_urlShown; // the masked address as shown: left so, the stored one stays
    QLineEdit* m_secret;
    QLineEdit* m_header;
    AlertKindBoxes* m_kinds;
    CaFileField* m_caFile;
    AlertPolicyBox* m_policy;
    AlertWindowFooter* m_footer;
    QPointer<RobotSender> m_testSender;
};
