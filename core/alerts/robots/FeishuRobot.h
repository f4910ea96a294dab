#pragma once

#include "alerts/robots/RobotKind.h"

// Feishu's custom robot: the token is the hook's last path segment, and with
// 签名校验 the body carries a timestamp and its signature.
class FeishuRobot : public RobotKind
{
public:
    static constexpr RobotPlatform kId = RobotPlatform::Feishu;
    RobotPlatform id() const override { return kId; }
    QString key() const override { return QStringLiteral("feishu"); }
    QString title() const override { return QStringLiteral(u"飞书机器人"); }
    int perMinute() const override { return 20; }
    QString secretLabel() const override { return QStringLiteral(u"签名校验密钥："); }
    TokenPlace tokenPlace() const override { return TokenPlace::LastPath; }
    QJsonObject body(const AlertMessage& message, const Input& input,
                     const QDateTime& now) const override;
    AlertChannel::Delivery verdict(const QByteArray& answer) const override;

    static QString sign(const QString& secret, qint64 timestampSecs);
};
