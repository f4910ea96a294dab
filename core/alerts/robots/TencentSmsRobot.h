#pragma once

#include "alerts/robots/CloudKinds.h"

#include <QJsonArray>

// Tencent Cloud's SMS (SendSms, sms.tencentcloudapi.com): the SMS app's
// SdkAppId, the approved sign name and template, the numbers, and the
// template's parameters {1}, {2}, ... filled from the alert; signed with
// TC3-HMAC-SHA256.
class TencentSmsRobot : public CloudTextKind
{
public:
    static constexpr RobotPlatform kId = RobotPlatform::TencentSms;
    // The platform refuses a parameter longer than this.
    static constexpr int kValueLength = 35;

    RobotPlatform id() const override { return kId; }
    QString key() const override { return QStringLiteral("tencentsms"); }
    QString title() const override { return QStringLiteral(u"腾讯云短信"); }
    QString secretLabel() const override { return QStringLiteral("SecretKey："); }
    QList<Field> fields() const override;
    QString defaultAddress() const override
    {
        return QStringLiteral("https://sms.tencentcloudapi.com/");
    }
    Request request(const AlertMessage& message, const Input& input,
                    const QDateTime& now) const override;
    AlertChannel::Delivery verdict(const QByteArray& answer) const override;

    // "{{site}},{{status}}" filled, in the template's order.
    static QJsonArray templateParams(const QString& text, const AlertMessage& message);
};
