#pragma once

#include "alerts/robots/RobotKind.h"

// ServerChan's Turbo API (Server酱): one person's WeChat through the SendKey,
// which is the address's last segment (https://sctapi.ftqq.com/<SendKey>.send).
class ServerChanRobot : public RobotKind
{
public:
    static constexpr RobotPlatform kId = RobotPlatform::ServerChan;
    // The platform keeps a title to 32 characters; the whole one opens desp.
    static constexpr int kTitleLength = 32;

    RobotPlatform id() const override { return kId; }
    QString key() const override { return QStringLiteral("serverchan"); }
    QString title() const override { return QStringLiteral(u"Server酱"); }
    Audience audience() const override { return Audience::Phone; }
    TokenPlace tokenPlace() const override { return TokenPlace::LastPath; }
    QString addressHint() const override
    {
        return QStringLiteral("https://sctapi.ftqq.com/SendKey.send");
    }
    QJsonObject body(const AlertMessage& message, const Input& input,
                     const QDateTime& now) const override;
    AlertChannel::Delivery verdict(const QByteArray& answer) const override;
};
