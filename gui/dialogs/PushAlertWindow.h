#pragma once

#include "alerts/AlertSettings.h"
#include "alerts/SecretStore.h"

#include <QDialog>
#include <QPointer>

class AlertKindBoxes;
class AlertPolicyBox;
class AlertWindowFooter;
class CaFileField;
class AlertService;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class RobotSender;

// "电话报警" (objectName "PushAlertWindow"): the group robots that carry
// alerts to the operators' phones (DingTalk, WeCom, Feishu, or any webhook),
// each with its events, and a test message. Secrets are typed, stored as
// secrets and never shown again.
class PushAlertWindow : public QDialog
{
    Q_OBJECT
public:
    explicit PushAlertWindow(AlertService* service, QWidget* parent = nullptr);

    void addClicked();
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
        QString address;           // typed in this window, whole, when addressTyped
        bool addressTyped = false; // else the stored one stays
        int origin = -1;           // its number in the settings, -1 when added here
    };

    void load();
    void showRobot(int index);
    void keepRobot();
    QString robotLabel(const Robot& robot) const;
    void send(RobotSender* sender);
    // The whole address of a robot whose address was not typed here.
    static QString storedAddress(const Robot& r, const SecretStore::Values& stored);

    AlertService* m_service;
    QList<Robot> m_robots;
    int m_shown = -1;
    QListWidget* m_list;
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
