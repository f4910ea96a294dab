/*
 * Posts an alert to an address of the operator's choice, either in a fixed JSON form or in the
 * operator's own template.
 */
#include "alerts/robots/WebhookRobot.h"

#include "alerts/robots/MessageTemplate.h"

#include <QJsonArray>
#include <QJsonDocument>

QList<RobotKind::Field> WebhookRobot::fields() const
{
    // The last two values are `secret` and `multiline`: the template is an ordinary setting,
    // edited over several lines.
    return {{QStringLiteral("bodyTemplate"), QStringLiteral(u"正文模板："),
             QStringLiteral(u"可选：JSON 正文，可用 {{site}} {{status}} {{reason}} {{time}} "
                            u"{{link}}；留空发送默认格式"),
             false, true}};
}

QJsonObject WebhookRobot::body(const AlertMessage& message, const Input&, const QDateTime&) const
{
    QJsonArray parts;
    for (AlertKind part : message.parts)
        parts.append(AlertMessage::kindKey(part));
    QJsonArray sites;
    for (SiteId id : message.sites)
        sites.append(double(id));
    // The time is given in UTC, so it ends in "Z" and does not depend on this machine's zone.
    return {{QStringLiteral("event"), AlertMessage::kindKey(message.kind)},
            {QStringLiteral("parts"), parts},
            {QStringLiteral("time"), message.at.toUTC().toString(Qt::ISODate)},
            {QStringLiteral("siteIds"), sites},
            {QStringLiteral("title"), message.subject},
            {QStringLiteral("text"), message.text}};
}

RobotKind::Request WebhookRobot::request(const AlertMessage& message, const Input& input,
                                         const QDateTime& now) const
{
    // The base builds the address, headers and default body; a template then replaces the body
    // alone.
    Request r = RobotKind::request(message, input, now);
    const QString text = input.value(QStringLiteral("bodyTemplate"));
    if (text.isEmpty())
        return r;
    r.body = MessageTemplate::fillJson(text, message).toUtf8();
    // A template that is no JSON would reach the service as garbage.
    QJsonParseError error;
    // The check runs on the filled text, since an unquoted placeholder shows its effect just
    // there: {"s": {{site}}} with the site Shop becomes {"s": Shop}, which does not parse.
    QJsonDocument::fromJson(r.body, &error);
    if (error.error != QJsonParseError::NoError)
        r.problem = AlertChannel::reasonText(QStringLiteral(u"Webhook 正文模板不是有效的 JSON"),
                                             error.errorString());
    return r;
}
