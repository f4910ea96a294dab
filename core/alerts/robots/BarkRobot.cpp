/*
 * Puts an alert into the JSON that Bark's push address takes, with the device key in the body and
 * not in the address.
 */
#include "alerts/robots/BarkRobot.h"

QJsonObject BarkRobot::body(const AlertMessage& message, const Input& input, const QDateTime&) const
{
    // A combined message counts as down when one of its parts is, whatever its own kind; a network
    // failure is as urgent as a site's.
    const bool down = message.kind == AlertKind::SiteDown ||
                      message.kind == AlertKind::NetworkDown ||
                      message.parts.contains(AlertKind::SiteDown) ||
                      message.parts.contains(AlertKind::NetworkDown);
    return {
        {QStringLiteral("device_key"), input.secret},
        {QStringLiteral("title"), message.subject},
        {QStringLiteral("body"), message.text},
        {QStringLiteral("group"), QStringLiteral(u"网站监测")},
        {QStringLiteral("level"), down ? QStringLiteral("critical") : QStringLiteral("active")}};
}

AlertChannel::Delivery BarkRobot::verdict(const QByteArray& answer) const
{
    // {"code":200,"message":"success"}; a key the server does not know
    // answers 400 with its reason.
    return numberedAnswer(answer, 200, "message", nullptr);
}
