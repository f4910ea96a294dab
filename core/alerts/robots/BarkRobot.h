#pragma once

#include "alerts/robots/RobotKind.h"

// Bark: one iPhone through its device key, on the platform's server or a
// self-hosted one. A site's down alert goes at the "critical" level, which
// sounds even when the phone is silenced.
class BarkRobot : public RobotKind
{
public:
    static constexpr RobotPlatform kId = RobotPlatform::Bark;
    RobotPlatform id() const override { return kId; }
    QString key() const override { return QStringLiteral("bark"); }
    QString title() const override { return QStringLiteral("Bark"); }
    Audience audience() const override { return Audience::Phone; }
    QString secretLabel() const override { return QStringLiteral(u"设备 Key："); }
    QString addressHint() const override { return QStringLiteral("https://api.day.app/push"); }
    QJsonObject body(const AlertMessage& message, const Input& input,
                     const QDateTime& now) const override;
    AlertChannel::Delivery verdict(const QByteArray& answer) const override;
};
