#pragma once

#include "alerts/AlertChannel.h"

#include <QWidget>

class AlertService;
class QLabel;
class QPushButton;

// The bottom of both alert windows: where the secrets went, the line of a
// test's outcome or the latest failure, and the test, "确定" and "取消"
// buttons.
class AlertWindowFooter : public QWidget
{
    Q_OBJECT
public:
    AlertWindowFooter(const QString& testCaption, QWidget* parent = nullptr);

    QPushButton* testButton() const { return m_test; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

    // The secrets' file when the store fell back to it (`what`: "密码",
    // "密钥"), and the service's latest failure.
    void showService(const AlertService* service, const QString& what);

    QString status() const;
    void setStatus(const QString& text);
    // A test under way: its button waits for the outcome.
    void testStarted(const QString& text);
    void testFinished(const AlertChannel::Delivery& result, const QString& sent,
                      const QString& failed);

private:
    QLabel* m_fileNote;
    QLabel* m_status;
    QPushButton* m_test;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};
