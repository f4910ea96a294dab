/*
 * Posts an alert as a WeCom text message, subject above text, and takes `errcode` 0 in the answer
 * as accepted.
 */
#include "alerts/robots/WeComRobot.h"

QJsonObject WeComRobot::body(const AlertMessage& message, const Input&, const QDateTime&) const
{
    return {{QStringLiteral("msgtype"), QStringLiteral("text")},
            {QStringLiteral("text"), QJsonObject{{QStringLiteral("content"), plainText(message)}}}};
}

AlertChannel::Delivery WeComRobot::verdict(const QByteArray& answer) const
{
    return codeAnswer(answer, {{"errcode", "errmsg"}});
}
