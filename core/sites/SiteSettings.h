#pragma once

#include <QJsonObject>

// A site's own options, kept by id in sites.json beside web.ini (never in
// it). Each feature adds its options as a member with its own toJson and
// fromJson; an option missing from the file takes its default.
struct SiteSettings
{
    QJsonObject toJson() const { return {}; }
    static SiteSettings fromJson(const QJsonObject& /*object*/) { return {}; }

    bool operator==(const SiteSettings&) const = default;
};
