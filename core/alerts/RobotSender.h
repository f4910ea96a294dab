#pragma once

#include "alerts/AlertChannel.h"
#include "alerts/robots/RobotPlatform.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>

class CurlJobs;

// A group robot of a chat platform, or a generic webhook: each alert is one
// JSON POST over HTTPS. What differs between platforms is in their RobotKind.
class RobotSender : public AlertChannel
{
    Q_OBJECT
public:
    using Platform = RobotPlatform;

    struct Settings
    {
        Platform platform = Platform::DingTalk;
        QString url;
        QString secret; // DingTalk and Feishu; may be empty when not required
        QString header; // webhook only: one "Name: value" line
        QString caFile; // an authority trusted besides the system's
    };

    RobotSender(const QString& key, const Settings& settings, CurlJobs* jobs,
                QObject* parent = nullptr);

    QString title() const override;
    // The address with its token masked.
    QString recipient() const override;
    int perMinute() const override;
    void trySend(const AlertMessage& message, Done done) override;

    // The clock that stamps the signatures (tests set it).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    // The body of one message for this robot.
    QByteArray body(const AlertMessage& message, const QDateTime& now) const;
    // The address with DingTalk's signature when it has a secret.
    QByteArray address(const QDateTime& now) const;

private:
    Settings m_settings;
    CurlJobs* m_jobs;
    std::function<QDateTime()> m_clock;
};
