#include "alerts/robots/WebhookRobot.h"

#include <QJsonArray>

QJsonObject WebhookRobot::body(const AlertMessage& message, const QString&, const QDateTime&) const
{
    QJsonArray parts;
    for (AlertKind part : message.parts)
        parts.append(AlertMessage::kindKey(part));
    QJsonArray sites;
    for (SiteId id : message.sites)
        sites.append(double(id));
    return {{QStringLiteral("event"), AlertMessage::kindKey(message.kind)},
            {QStringLiteral("parts"), parts},
            {QStringLiteral("time"), message.at.toUTC().toString(Qt::ISODate)},
            {QStringLiteral("siteIds"), sites},
            {QStringLiteral("title"), message.subject},
            {QStringLiteral("text"), message.text}};
}
