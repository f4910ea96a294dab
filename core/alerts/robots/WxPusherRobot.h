#pragma once

#include "alerts/robots/RobotKind.h"

// WxPusher (WeChat): the application's appToken with the users' UIDs and/or
// the topic ids they subscribed to, posted to its send-message API.
class WxPusherRobot : public RobotKind
{
public:
    static constexpr RobotPlatform kId = RobotPlatform::WxPusher;
    // The platform shows at most this much of the summary.
    static constexpr int kSummaryLength = 99;

    RobotPlatform id() const override { return kId; }
    QString key() const override { return QStringLiteral("wxpusher"); }
    QString title() const override { return QStringLiteral(u"WxPusher 微信推送"); }
    Audience audience() const override { return Audience::Phone; }
    QString secretLabel() const override { return QStringLiteral("appToken："); }
    QList<Field> fields() const override;
    QString addressHint() const override { return defaultAddress(); }
    QString defaultAddress() const override
    {
        return QStringLiteral("https://wxpusher.zjiecode.com/api/send/message");
    }
    Request request(const AlertMessage& message, const Input& input,
                    const QDateTime& now) const override;
    AlertChannel::Delivery verdict(const QByteArray& answer) const override;
};
