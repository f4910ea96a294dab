#pragma once

#include "alerts/robots/CloudKinds.h"

// Alibaba Cloud's SMS (SendSms): the sign name and the template the operator
// had approved there, the numbers, and the template's variables filled from
// the alert ({"site":"{{site}}",...}); the request signed with the AccessKey.
class AliyunSmsRobot : public CloudTextKind
{
public:
    static constexpr RobotPlatform kId = RobotPlatform::AliyunSms;
    // The platform refuses a variable value longer than this.
    static constexpr int kValueLength = 35;

    RobotPlatform id() const override { return kId; }
    QString key() const override { return QStringLiteral("aliyunsms"); }
    QString title() const override { return QStringLiteral(u"阿里云短信"); }
    QString secretLabel() const override { return QStringLiteral("AccessKey Secret："); }
    QList<Field> fields() const override;
    QString defaultAddress() const override
    {
        return QStringLiteral("https://dysmsapi.aliyuncs.com/");
    }
    Request request(const AlertMessage& message, const Input& input,
                    const QDateTime& now) const override;
    AlertChannel::Delivery verdict(const QByteArray& answer) const override;

    // The template's variables as the platform takes them: a JSON object.
    static QString templateParam(const QString& text, const AlertMessage& message,
                                 QString* problem);
};
