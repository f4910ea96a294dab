#pragma once

#include "alerts/robots/RobotKind.h"

// DingTalk's custom group robot: a text message, and with 加签 the address
// carries a timestamp and its HMAC-SHA256 signature.
class DingTalkRobot : public RobotKind
{
public:
    static constexpr RobotPlatform kId = RobotPlatform::DingTalk;
    RobotPlatform id() const override { return kId; }
    QString key() const override { return QStringLiteral("dingtalk"); }
    QString title() const override { return QStringLiteral(u"钉钉机器人"); }
    // DingTalk refuses a robot's 21st message within a minute.
    int perMinute() const override { return 20; }
    QString secretLabel() const override { return QStringLiteral(u"加签密钥："); }
    QByteArray address(const QString& url, const QString& secret,
                       const QDateTime& now) const override;
    QJsonObject body(const AlertMessage& message, const Input& input,
                     const QDateTime& now) const override;
    AlertChannel::Delivery verdict(const QByteArray& answer) const override;

    static QString sign(const QString& secret, qint64 timestampMs);
};
