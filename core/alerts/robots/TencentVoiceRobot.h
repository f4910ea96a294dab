#pragma once

#include "alerts/robots/CloudKinds.h"

// Tencent Cloud's voice notice (SendTtsVoice, vms.tencentcloudapi.com): each
// number is called and hears the approved template with the alert's
// parameters; only for a site's down alert, once per outage and number.
class TencentVoiceRobot : public CloudCallKind
{
public:
    static constexpr RobotPlatform kId = RobotPlatform::TencentVoice;

    RobotPlatform id() const override { return kId; }
    QString key() const override { return QStringLiteral("tencentvoice"); }
    QString title() const override { return QStringLiteral(u"腾讯云语音电话"); }
    QString secretLabel() const override { return QStringLiteral("SecretKey："); }
    QList<Field> fields() const override;
    QString defaultAddress() const override
    {
        return QStringLiteral("https://vms.tencentcloudapi.com/");
    }
    Request request(const AlertMessage& message, const Input& input,
                    const QDateTime& now) const override;
    AlertChannel::Delivery verdict(const QByteArray& answer) const override;
};
