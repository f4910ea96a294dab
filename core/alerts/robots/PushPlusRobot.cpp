#include "alerts/robots/PushPlusRobot.h"

#include <QJsonDocument>

QJsonObject PushPlusRobot::body(const AlertMessage& message, const QString& secret,
                                const QDateTime&) const
{
    return {{QStringLiteral("token"), secret},
            {QStringLiteral("title"), message.subject},
            {QStringLiteral("content"), message.text},
            {QStringLiteral("template"), QStringLiteral("txt")}};
}

AlertChannel::Delivery PushPlusRobot::verdict(const QByteArray& answer) const
{
    // PushPlus answers code 200 when it took the message, unlike the robots' 0.
    const QJsonObject json = QJsonDocument::fromJson(answer).object();
    const QJsonValue code = json.value(QStringLiteral("code"));
    if (code.isUndefined())
        return {false, AlertChannel::reasonText(QStringLiteral(u"推送服务的回答无法识别"),
                                                QString::fromUtf8(answer.left(200)))};
    if (code.toInteger() == 200)
        return {true, QString()};
    QString what = QStringLiteral(u"推送服务拒绝了消息");
    if (code.toInteger() == 903)
        what = QStringLiteral(u"token 无效，请检查用户 token");
    return {false,
            AlertChannel::reasonText(what, QStringLiteral("code %1 %2")
                                               .arg(code.toInteger())
                                               .arg(json.value(QStringLiteral("msg")).toString())
                                               .trimmed())};
}
