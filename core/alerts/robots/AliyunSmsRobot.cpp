/*
 * Turns an alert into a signed SendSms request and reads the platform's reply. request() collects
 * the numbers and has templateParam() fill the variables, then gives the action's own parameters
 * to CloudApi::aliyun, which adds the common ones and the signature. Bad input comes back as
 * Request::problem, with no request built.
 */
#include "alerts/robots/AliyunSmsRobot.h"

#include "alerts/robots/CloudApi.h"
#include "alerts/robots/MessageTemplate.h"

#include <QJsonDocument>
#include <QUuid>

// request() and CloudApi::aliyun look the values up by these same keys, so a key renamed here must
// be renamed there too.
QList<RobotKind::Field> AliyunSmsRobot::fields() const
{
    return {
        {QStringLiteral("accessKeyId"), QStringLiteral("AccessKey ID："), QString(), true},
        {QStringLiteral("signName"), QStringLiteral(u"短信签名："),
         QStringLiteral(u"在阿里云审核通过的签名")},
        {QStringLiteral("templateCode"), QStringLiteral(u"模板 CODE："),
         QStringLiteral(u"SMS_ 开头，在阿里云审核通过的模板")},
        {QStringLiteral("phoneNumbers"), QStringLiteral(u"手机号码："),
         QStringLiteral(u"多个用逗号分隔")},
        {QStringLiteral("templateParam"), QStringLiteral(u"模板变量："),
         QStringLiteral(u"如 {\"site\":\"{{site}}\",\"status\":\"{{status}}\"}，"
                        u"变量名与模板中的一致")},
    };
}

QString AliyunSmsRobot::templateParam(const QString& text, const AlertMessage& message,
                                      QString* problem)
{
    if (text.trimmed().isEmpty())
        return QString();
    // The values are escaped but come without quotes, so a placeholder has to stand inside a
    // quoted JSON string.
    const QString filled = MessageTemplate::fillJson(text.trimmed(), message, kValueLength);
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(filled.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !json.isObject())
        *problem = QStringLiteral(u"模板变量应为 JSON 对象，如 {\"site\":\"{{site}}\"}");
    // The filled text is returned even when it did not parse; callers must look at *problem before
    // using it.
    return filled;
}

RobotKind::Request AliyunSmsRobot::request(const AlertMessage& message, const Input& input,
                                           const QDateTime& now) const
{
    const QStringList numbers = listOf(input.value(QStringLiteral("phoneNumbers")));
    QString problem;
    const QString param =
        templateParam(input.values.value(QStringLiteral("templateParam")), message, &problem);
    // Checked last, so a missing number replaces a template problem already noted.
    if (numbers.isEmpty())
        problem = QStringLiteral(u"请填写接收短信的手机号码");
    if (!problem.isEmpty()) {
        Request r;
        r.problem = problem;
        return r;
    }
    QMap<QString, QString> params{
        {QStringLiteral("PhoneNumbers"), numbers.join(u',')},
        {QStringLiteral("SignName"), input.value(QStringLiteral("signName"))},
        {QStringLiteral("TemplateCode"), input.value(QStringLiteral("templateCode"))}};
    if (!param.isEmpty())
        params.insert(QStringLiteral("TemplateParam"), param);
    // The UUID gives each request its own nonce, as the platform refuses one it has seen before.
    return CloudApi::aliyun(QStringLiteral("SendSms"), QStringLiteral("2017-05-25"), params, input,
                            now, QUuid::createUuid().toString(QUuid::WithoutBraces));
}

AlertChannel::Delivery AliyunSmsRobot::verdict(const QByteArray& answer) const
{
    // {"Code":"OK","Message":"OK","BizId":…,"RequestId":…}
    return CloudApi::aliyunVerdict(answer);
}
