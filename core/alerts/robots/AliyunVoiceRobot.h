#pragma once

#include "alerts/robots/CloudKinds.h"

// Alibaba Cloud's voice notice (SingleCallByTts): each number is called and
// hears the approved text template with the alert's variables. A call is
// made for a site's down alert only, once per outage and number.
class AliyunVoiceRobot : public CloudCallKind
{
public:
    static constexpr RobotPlatform kId = RobotPlatform::AliyunVoice;

    RobotPlatform id() const override { return kId; }
    QString key() const override { return QStringLiteral("aliyunvoice"); }
    QString title() const override { return QStringLiteral(u"阿里云语音电话"); }
    QString secretLabel() const override { return QStringLiteral("AccessKey Secret："); }
    QList<Field> fields() const override;
    QString defaultAddress() const override
    {
        return QStringLiteral("https://dyvmsapi.aliyuncs.com/");
    }
    Request request(const AlertMessage& message, const Input& input,
                    const QDateTime& now) const override;
    AlertChannel::Delivery verdict(const QByteArray& answer) const override;
};
