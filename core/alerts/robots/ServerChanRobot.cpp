#include "alerts/robots/ServerChanRobot.h"

QJsonObject ServerChanRobot::body(const AlertMessage& message, const Input&, const QDateTime&) const
{
    return {{QStringLiteral("title"), message.subject.left(kTitleLength)},
            {QStringLiteral("desp"), message.subject + QStringLiteral("\n\n") + message.text}};
}

AlertChannel::Delivery ServerChanRobot::verdict(const QByteArray& answer) const
{
    // {"code":0,"message":"","data":{"pushid":...}}; a bad SendKey or the
    // day's quota answers a non-zero code with the platform's words.
    return codeAnswer(answer, {{"code", "message"}});
}
