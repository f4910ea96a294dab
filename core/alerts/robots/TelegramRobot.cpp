/*
 * Builds the JSON for a bot's sendMessage and reads the answer, which reports success as a boolean
 * `ok` instead of a numeric code, so the shared code readers do not fit.
 */
#include "alerts/robots/TelegramRobot.h"

#include <QJsonDocument>

QJsonObject TelegramRobot::body(const AlertMessage& message, const Input& input,
                                const QDateTime&) const
{
    // The chat id is kept in the main secret, which does not pass through `Input::value()` and is
    // therefore trimmed here. No parse_mode is sent, so "*" or "_" in a site name stays plain
    // text.
    return {{QStringLiteral("chat_id"), input.secret.trimmed()},
            {QStringLiteral("text"), plainText(message)}};
}

AlertChannel::Delivery TelegramRobot::verdict(const QByteArray& answer) const
{
    // {"ok":true,"result":{...}}, or ok false with error_code and description.
    const QJsonObject json = QJsonDocument::fromJson(answer).object();
    const QJsonValue ok = json.value(QStringLiteral("ok"));
    // Broken JSON gives an empty object, whose missing `ok` is no boolean either.
    if (!ok.isBool())
        return {false, AlertChannel::reasonText(QStringLiteral(u"机器人的回答无法识别"),
                                                QString::fromUtf8(answer.left(200)))};
    if (ok.toBool())
        return {true, QString()};
    // A refusal reads like "error_code 400 Bad Request: chat not found".
    return {false,
            AlertChannel::reasonText(QStringLiteral(u"机器人拒绝了消息"),
                                     QStringLiteral("error_code %1 %2")
                                         .arg(json.value(QStringLiteral("error_code")).toInteger())
                                         .arg(json.value(QStringLiteral("description")).toString())
                                         .trimmed())};
}
