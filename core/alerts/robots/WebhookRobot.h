#pragma once

#include "alerts/robots/RobotKind.h"

// Any address that takes our own JSON (its schema is in the README), with an
// optional header for the service's token.
class WebhookRobot : public RobotKind
{
public:
    static constexpr RobotPlatform kId = RobotPlatform::Webhook;
    RobotPlatform id() const override { return kId; }
    QString key() const override { return QStringLiteral("webhook"); }
    QString title() const override { return QStringLiteral(u"通用 Webhook"); }
    bool takesHeader() const override { return true; }
    // Services put their tokens in the path as often as in the query.
    TokenPlace tokenPlace() const override { return TokenPlace::AnyPath; }
    QJsonObject body(const AlertMessage& message, const QString& secret,
                     const QDateTime& now) const override;
    // Any 2xx is taken: the service's answer has no shape we know.
    AlertChannel::Delivery verdict(const QByteArray&) const override { return {true, QString()}; }
};
