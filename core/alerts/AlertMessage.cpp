/*
 * Turns an alert into JSON and back, with one table that pairs each kind with a text key. toJson
 * writes kinds through kindKey and fromJson reads them through kindFromKey, so both directions
 * rest on that table. A kind without a row there would be written as an empty key.
 */
#include "alerts/AlertMessage.h"

#include <QJsonArray>

namespace {

struct KindName
{
    AlertKind kind;
    const char* key;
};

// These keys end up in stored text: renaming one makes older entries unreadable under that kind.
constexpr KindName kKinds[] = {
    {AlertKind::SiteDown, "down"},     {AlertKind::NetworkDown, "network"},
    {AlertKind::Recovery, "up"},       {AlertKind::Tamper, "tamper"},
    {AlertKind::Reminder, "reminder"}, {AlertKind::Combined, "combined"},
    {AlertKind::Test, "test"},         {AlertKind::Certificate, "certificate"},
};

} // namespace

QString AlertMessage::kindKey(AlertKind kind)
{
    for (const KindName& k : kKinds)
        if (k.kind == kind)
            return QString::fromLatin1(k.key);
    return QString();
}

AlertKind AlertMessage::kindFromKey(const QString& key, bool* ok)
{
    for (const KindName& k : kKinds) {
        if (key == QLatin1String(k.key)) {
            if (ok)
                *ok = true;
            return k.kind;
        }
    }
    // An unknown key still returns SiteDown, so a caller that must tell it from a real "down" has
    // to pass ok.
    if (ok)
        *ok = false;
    return AlertKind::SiteDown;
}

QJsonObject AlertMessage::toJson() const
{
    QJsonArray siteIds;
    // JSON numbers are doubles, which hold whole numbers exactly up to 2^53.
    for (SiteId id : sites)
        siteIds.append(double(id));
    QJsonArray partKeys;
    for (AlertKind part : parts)
        partKeys.append(kindKey(part));
    // The time is written in UTC, so a change of time zone between writing and reading does not
    // shift it.
    return QJsonObject{
        {QStringLiteral("kind"), kindKey(kind)},
        {QStringLiteral("parts"), partKeys},
        {QStringLiteral("at"), at.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("sites"), siteIds},
        {QStringLiteral("subject"), subject},
        {QStringLiteral("text"), text},
    };
}

AlertMessage AlertMessage::fromJson(const QJsonObject& json)
{
    AlertMessage m;
    m.kind = kindFromKey(json.value(QStringLiteral("kind")).toString());
    for (const QJsonValue& part : json.value(QStringLiteral("parts")).toArray())
        m.parts.append(kindFromKey(part.toString()));
    m.at = QDateTime::fromString(json.value(QStringLiteral("at")).toString(), Qt::ISODateWithMs);
    for (const QJsonValue& id : json.value(QStringLiteral("sites")).toArray())
        m.sites.append(SiteId(id.toDouble()));
    m.subject = json.value(QStringLiteral("subject")).toString();
    m.text = json.value(QStringLiteral("text")).toString();
    return m;
}
