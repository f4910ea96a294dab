/*
 * Builds a signed SingleCallByTts request for one number and reads the platform's reply. The
 * template variables go through AliyunSmsRobot::templateParam, so speech variables get the same
 * JSON check, length limit and error wording as text messages. CloudApi::aliyun then completes and
 * signs the parameters.
 */
#include "alerts/robots/AliyunVoiceRobot.h"

#include "alerts/robots/AliyunSmsRobot.h"
#include "alerts/robots/CloudApi.h"

#include <QUuid>

// The number field comes from CloudCallKind, whose callsEach() names the same "calledNumbers" key
// that request() reads.
QList<RobotKind::Field> AliyunVoiceRobot::fields() const
{
    return {
        {QStringLiteral("accessKeyId"), QStringLiteral("AccessKey ID："), QString(), true},
        {QStringLiteral("ttsCode"), QStringLiteral(u"语音模板 ID："),
         QStringLiteral(u"TTS_ 开头，在阿里云审核通过的文本转语音模板")},
        {QStringLiteral("calledShowNumber"), QStringLiteral(u"主叫显示号码："),
         QStringLiteral(u"可选：在阿里云购买的号码，留空由平台选择")},
        CloudCallKind::calledNumbers(),
        {QStringLiteral("ttsParam"), QStringLiteral(u"模板变量："),
         QStringLiteral(u"如 {\"site\":\"{{site}}\"}，变量名与模板中的一致")},
    };
}

RobotKind::Request AliyunVoiceRobot::request(const AlertMessage& message, const Input& input,
                                             const QDateTime& now) const
{
    // The field may list several numbers, but one request calls the first and ignores the rest;
    // the caller has to pass one number at a time.
    const QStringList numbers = listOf(input.value(QStringLiteral("calledNumbers")));
    QString problem;
    const QString param = AliyunSmsRobot::templateParam(
        input.values.value(QStringLiteral("ttsParam")), message, &problem);
    if (numbers.isEmpty())
        problem = QStringLiteral(u"请填写被叫号码");
    if (!problem.isEmpty()) {
        Request r;
        r.problem = problem;
        return r;
    }
    // One number a request: the channel is one number's (RobotKind::callsEach).
    QMap<QString, QString> params{
        {QStringLiteral("CalledNumber"), numbers.first()},
        {QStringLiteral("TtsCode"), input.value(QStringLiteral("ttsCode"))},
        {QStringLiteral("PlayTimes"), QStringLiteral("2")}};
    // An optional number left blank is omitted from the parameters, not sent as an empty value.
    if (const QString shown = input.value(QStringLiteral("calledShowNumber")); !shown.isEmpty())
        params.insert(QStringLiteral("CalledShowNumber"), shown);
    if (!param.isEmpty())
        params.insert(QStringLiteral("TtsParam"), param);
    return CloudApi::aliyun(QStringLiteral("SingleCallByTts"), QStringLiteral("2017-05-25"), params,
                            input, now, QUuid::createUuid().toString(QUuid::WithoutBraces));
}

AlertChannel::Delivery AliyunVoiceRobot::verdict(const QByteArray& answer) const
{
    // {"Code":"OK","Message":"OK","CallId":…,"RequestId":…}
    return CloudApi::aliyunVerdict(answer);
}
