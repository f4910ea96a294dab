/*
 * Turns site groups into JSON objects and back. Reading is the stricter side: names and channel
 * keys are trimmed, and blank or repeated ones are dropped.
 */
#include "sites/SiteGroup.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QSet>

QJsonObject SiteGroup::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("name"), name);
    // A missing list writes no key at all, while an empty list writes an empty array, so the two
    // read back as different values.
    if (channels)
        object.insert(QStringLiteral("channels"), QJsonArray::fromStringList(*channels));
    return object;
}

SiteGroup SiteGroup::fromJson(const QJsonObject& object)
{
    SiteGroup group;
    group.name = object.value(QStringLiteral("name")).toString().trimmed();
    const QJsonValue channels = object.value(QStringLiteral("channels"));
    if (channels.isArray()) {
        QStringList keys;
        for (const QJsonValue& key : channels.toArray()) {
            const QString text = key.toString().trimmed();
            // Entries that are not strings come out of toString() empty and are dropped here too.
            if (!text.isEmpty() && !keys.contains(text))
                keys.append(text);
        }
        group.channels = keys;
    }
    return group;
}

QList<SiteGroup> SiteGroup::listFromJson(const QJsonValue& value)
{
    QList<SiteGroup> groups;
    QSet<QString> seen;
    for (const QJsonValue& item : value.toArray()) {
        SiteGroup group = fromJson(item.toObject());
        if (group.name.isEmpty() || seen.contains(group.name))
            continue;
        seen.insert(group.name);
        groups.append(std::move(group));
    }
    return groups;
}
