/*
 * Turns an alert into one SendSms call that covers all the numbers set. `request()` splits and
 * converts the numbers, fills the template parameters through `templateParams()` and leaves the
 * envelope and signing to CloudApi, which also reads the answer. TencentVoiceRobot uses
 * `templateParams()` too, so a change to it alters calls as well.
 */
#include "alerts/robots/TencentSmsRobot.h"

#include "alerts/robots/CloudApi.h"
#include "alerts/robots/MessageTemplate.h"

QList<RobotKind::Field> TencentSmsRobot::fields() const
{
    // `request()` reads the values back by these same keys. SecretId is marked secret here, while
    // SecretKey is the kind's main secret and so is not in the list.
    return {
        {QStringLiteral("secretId"), QStringLiteral("SecretId："), QString(), true},
        {QStringLiteral("sdkAppId"), QStringLiteral("SdkAppId："),
         QStringLiteral(u"短信应用的 SdkAppId，1400 开头")},
        {QStringLiteral("signName"), QStringLiteral(u"短信签名："),
         QStringLiteral(u"在腾讯云审核通过的签名内容")},
        {QStringLiteral("templateId"), QStringLiteral(u"模板 ID："),
         QStringLiteral(u"在腾讯云审核通过的正文模板")},
        {QStringLiteral("phoneNumbers"), QStringLiteral(u"手机号码："),
         QStringLiteral(u"多个用逗号分隔")},
        {QStringLiteral("templateParams"), QStringLiteral(u"模板参数："),
         QStringLiteral(u"依次对应模板中的 {1}{2}…，如 {{site}},{{status}}")},
    };
}

QJsonArray TencentSmsRobot::templateParams(const QString& text, const AlertMessage& message)
{
    QJsonArray out;
    // The text is split before it is filled, so a comma in a site's name cannot add a parameter
    // and shift those after it: "{{site}}, {{status}}" gives two values even for a site called
    // "a,b". Each value is cut to kValueLength on its own.
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts))
        if (!part.trimmed().isEmpty())
            out.append(MessageTemplate::fill(part.trimmed(), message, kValueLength));
    return out;
}

RobotKind::Request TencentSmsRobot::request(const AlertMessage& message, const Input& input,
                                            const QDateTime& now) const
{
    QJsonArray numbers;
    for (const QString& number : listOf(input.value(QStringLiteral("phoneNumbers"))))
        numbers.append(CloudApi::e164(number));
    // A field of nothing but separators ends here too. The request goes back with `problem` set
    // and no address or body.
    if (numbers.isEmpty()) {
        Request r;
        r.problem = QStringLiteral(u"请填写接收短信的手机号码");
        return r;
    }
    // The parameter text is taken raw from `values`, since `templateParams()` trims each part
    // itself.
    const QJsonObject payload{
        {QStringLiteral("PhoneNumberSet"), numbers},
        {QStringLiteral("SmsSdkAppId"), input.value(QStringLiteral("sdkAppId"))},
        {QStringLiteral("SignName"), input.value(QStringLiteral("signName"))},
        {QStringLiteral("TemplateId"), input.value(QStringLiteral("templateId"))},
        {QStringLiteral("TemplateParamSet"),
         templateParams(input.values.value(QStringLiteral("templateParams")), message)}};
    return CloudApi::tencent(QStringLiteral("sms"), QStringLiteral("SendSms"),
                             QStringLiteral("2021-01-11"), QStringLiteral("ap-guangzhou"), payload,
                             input, now);
}

AlertChannel::Delivery TencentSmsRobot::verdict(const QByteArray& answer) const
{
    return CloudApi::tencentVerdict(answer);
}
