#pragma once

#include "alerts/robots/RobotKind.h"

// PushPlus (推送加): one person's WeChat through the user's token, which goes
// in the body; the address is the platform's own, or another server's.
class PushPlusRobot : public RobotKind
{
public:
    static constexpr RobotPlatform kId = RobotPlatform::PushPlus;
    RobotPlatform id() const override { return kId; }
    QString key() const override { return QStringLiteral("pushplus"); }
    QString title() const override { return QStringLiteral(u"PushPlus 推送加"); }
    QString secretLabel() const override { return QStringLiteral(u"用户 token："); }
    QString addressHint() const override
    {
        return QStringLiteral("https://www.pushplus.plus/send");
    }
    QJsonObject body(const AlertMessage& message, const QString& secret,
                     const QDateTime& now) const override;
    AlertChannel::Delivery verdict(const QByteArray& answer) const override;
};
