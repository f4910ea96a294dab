#pragma once

#include "alerts/robots/RobotKind.h"

// Any address that takes JSON: our own schema (in the README), or a body the
// operator writes with placeholders ({{site}}, {{status}}, ...), and an
// optional header for the service's token.
class WebhookRobot : public RobotKind
{
public:
    static constexpr RobotPlatform kId = RobotPlatform::Webhook;
    RobotPlatform id() const override { return kId; }
    QString key() const override { return QStringLiteral("webhook"); }
    QString title() const override { return QStringLiteral(u"通用 Webhook"); }
    bool takesHeader() const override { return true; }
    QList<Field> fields() const override;
    // Services put their tokens in the path as often as in the query.
    TokenPlace tokenPlace() const override { return TokenPlace::AnyPath; }
    QJsonObject body(const AlertMessage& message, const Input& input,
                     const QDateTime& now) const override;
    Request request(const AlertMessage& message, const Input& input,
                    const QDateTime& now) const override;
    // Any 2xx is taken: the service's answer has no shape we know.
    AlertChannel::Delivery verdict(const QByteArray&) const override { return {true, QString()}; }
};
