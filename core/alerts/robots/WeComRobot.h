#pragma once

#include "alerts/robots/RobotKind.h"

// WeCom's group robot: the key in the address is all it needs.
class WeComRobot : public RobotKind
{
public:
    static constexpr RobotPlatform kId = RobotPlatform::WeCom;
    RobotPlatform id() const override { return kId; }
    QString key() const override { return QStringLiteral("wecom"); }
    QString title() const override { return QStringLiteral(u"企业微信机器人"); }
    // WeCom documents 20 messages a minute per robot.
    int perMinute() const override { return 20; }
    QJsonObject body(const AlertMessage& message, const Input& input,
                     const QDateTime& now) const override;
    AlertChannel::Delivery verdict(const QByteArray& answer) const override;
};
