/*
 * Turns an alert into one SendTtsVoice call to a single number. `request()` fills the approved
 * template the same way as the SMS kind, through `TencentSmsRobot::templateParams()`, and CloudApi
 * makes the signed request and reads the answer.
 */
#include "alerts/robots/TencentVoiceRobot.h"

#include "alerts/robots/CloudApi.h"
#include "alerts/robots/TencentSmsRobot.h"

QList<RobotKind::Field> TencentVoiceRobot::fields() const
{
    // These keys are the ones `request()` looks up, so renaming one here without the other would
    // send an empty value.
    return {
        {QStringLiteral("secretId"), QStringLiteral("SecretId："), QString(), true},
        {QStringLiteral("voiceSdkAppid"), QStringLiteral("SdkAppid："),
         QStringLiteral(u"语音消息应用的 SdkAppid")},
        {QStringLiteral("templateId"), QStringLiteral(u"模板 ID："),
         QStringLiteral(u"在腾讯云审核通过的语音通知模板")},
        CloudCallKind::calledNumbers(),
        {QStringLiteral("templateParams"), QStringLiteral(u"模板参数："),
         QStringLiteral(u"依次对应模板中的 {1}{2}…，如 {{site}},{{status}}")},
    };
}

RobotKind::Request TencentVoiceRobot::request(const AlertMessage& message, const Input& input,
                                              const QDateTime& now) const
{
    const QStringList numbers = listOf(input.value(QStringLiteral("calledNumbers")));
    // This check has to come before `numbers.first()` below, which must not be called on an empty
    // list.
    if (numbers.isEmpty()) {
        Request r;
        r.problem = QStringLiteral(u"请填写被叫号码");
        return r;
    }
    // One number a request: the channel is one number's (RobotKind::callsEach).
    const QJsonObject payload{
        {QStringLiteral("TemplateId"), input.value(QStringLiteral("templateId"))},
        {QStringLiteral("TemplateParamSet"),
         TencentSmsRobot::templateParams(input.values.value(QStringLiteral("templateParams")),
                                         message)},
        {QStringLiteral("CalledNumber"), CloudApi::e164(numbers.first())},
        {QStringLiteral("VoiceSdkAppid"), input.value(QStringLiteral("voiceSdkAppid"))},
        {QStringLiteral("PlayTimes"), 2}};
    // Further numbers in `calledNumbers` are ignored here: with "A,B" just A is called, so the
    // caller has to give each channel its own number. The parameters keep the SMS limit of 35
    // characters each, and PlayTimes is fixed at 2.
    return CloudApi::tencent(QStringLiteral("vms"), QStringLiteral("SendTtsVoice"),
                             QStringLiteral("2020-09-02"), QStringLiteral("ap-guangzhou"), payload,
                             input, now);
}

AlertChannel::Delivery TencentVoiceRobot::verdict(const QByteArray& answer) const
{
    // {"Response":{"SendStatus":{"CallId":…},"RequestId":…}}
    return CloudApi::tencentVerdict(answer);
}
