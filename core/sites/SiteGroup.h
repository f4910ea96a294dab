#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One group of sites as sites.json keeps it: its name (a site names the
// group it is in by that name) and which alert channels get its sites'
// alerts, by the channels' keys ("email", "robot1", ...). No list means every
// channel, as for a site in no group.
struct SiteGroup
{
    QString name;
    std::optional<QStringList> channels;

    QJsonObject toJson() const;
    static SiteGroup fromJson(const QJsonObject& object);
    // The list as the file keeps it: unnamed groups and a name given twice
    // (the first counts) are left out.
    static QList<SiteGroup> listFromJson(const QJsonValue& value);

    friend bool operator==(const SiteGroup&, const SiteGroup&) = default;
};
