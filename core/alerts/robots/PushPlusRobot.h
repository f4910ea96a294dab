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
    Audience audience() const override { return Audience::Phone; }
    QString secretLabel() const override { return QStringLiteral(u"用户 token："); }
    QList<Field> fields() const override;
    QString addressHint() const override
    {
        return QStringLiteral("https://www.pushplus.plus/send");
    }
    QJsonObject body(const AlertMessage& message, const Input& input,
                     const QDateTime& now) const override;
    AlertChannel::Delivery verdict(const QByteArray& answer) const override;

    // The Chinese words of an answer code the platform documents.
    static QString refusal(qint64 code);
};
