#pragma once

#include "alerts/SmtpSender.h"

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
class QPlainTextEdit;
class QSpinBox;

// "邮件报警" (objectName "EmailAlertWindow"): the mail server, the sender and
// recipients, which events go out by mail, and a test mail. The password is
// typed, stored as a secret and never shown again.
class EmailAlertWindow : public QDialog
{
    Q_OBJECT
public:
    explicit EmailAlertWindow(AlertService* service, QWidget* parent = nullptr);

    // What the fields say; the password is the typed one (empty: the stored one).
    SmtpSender::Settings fields() const;

    void sendTestClicked();
    void okClicked();

    // The line under the buttons: a test's outcome or a failure.
    QString statusText() const;

private:
    void load();
    void securityChosen(int index);
    void send(SmtpSender::Settings settings);

    AlertService* m_service;
    QCheckBox* m_enabled;
    QLineEdit* m_host;
    QSpinBox* m_port;
    QComboBox* m_security;
    // The method whose usual port the port box may still hold.
    int m_shownSecurity = 0;
    QComboBox* m_auth;
    QLineEdit* m_user;
    QLineEdit* m_password;
    QLineEdit* m_from;
    QPlainTextEdit* m_to;
    CaFileField* m_caFile;
    AlertKindBoxes* m_kinds;
    AlertPolicyBox* m_policy;
    AlertWindowFooter* m_footer;
    QPointer<SmtpSender> m_testSender;
};
