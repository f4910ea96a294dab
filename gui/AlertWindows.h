#pragma once

#include <QObject>
#include <QPointer>

class AlertService;
class EmailAlertWindow;
class PushAlertWindow;
class QWidget;

// The two windows of alerts off this computer, "邮件报警" and "电话报警", one
// of each at most; they go with the main window.
class AlertWindows : public QObject
{
    Q_OBJECT
public:
    AlertWindows(AlertService* alerts, QWidget* main);
    ~AlertWindows() override;

    void openEmail();
    void openPush();
    EmailAlertWindow* email() const;
    PushAlertWindow* push() const;
    void closeAll();

private:
    AlertService* m_alerts;
    QWidget* m_main;
    QPointer<EmailAlertWindow> m_email;
    QPointer<PushAlertWindow> m_push;
};
