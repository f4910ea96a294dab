#include "alerts/robots/BarkRobot.h"

#include <QJsonDocument>

QJsonObject BarkRobot::body(const AlertMessage& message, const QString& secret,
                            const QDateTime&) const
{
    const bool down = message.kind == AlertKind::SiteDown ||
                      message.kind == AlertKind::NetworkDown ||
                      message.parts.contains(AlertKind::SiteDown) ||
                      message.parts.contains(AlertKind::NetworkDown);
    return {
        {QStringLiteral("device_key"), secret},
        {QStringLiteral("title"), message.subject},
        {QStringLiteral("body"), message.text},
        {QStringLiteral("group"), QStringLiteral(u"网站监测")},
        {QStringLiteral("level"), down ? QStringLiteral("critical") : QStringLiteral("active")}};
}

AlertChannel::Delivery BarkRobot::verdict(const QByteArray& answer) const
{
    // {"code":200,"message":"success"}; a key the server does not know
    // answers 400 with its reason.
    const QJsonObject json = QJsonDocument::fromJson(answer).object();
    const QJsonValue code = json.value(QStringLiteral("code"));
    if (code.isUndefined())
        return {false, AlertChannel::reasonText(QStringLiteral(u"推送服务的回答无法识别"),
                                                QString::fromUtf8(answer.left(200)))};
    if (code.toInteger() == 200)
        return {true, QString()};
    return {false,
            AlertChannel::reasonText(QStringLiteral(u"推送服务拒绝了消息"),
                                     QStringLiteral("code %1 %2")
                                         .arg(code.toInteger())
                                         .arg(json.value(QStringLiteral("message")).toString())
                                         .trimmed())};
}
