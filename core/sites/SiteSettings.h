#pragma once

#include "change/TamperSettings.h"
#include "inspection/InspectionSettings.h"
#include "sites/CheckTiming.h"
#include "sites/SiteConditions.h"
#include "sites/SiteRequest.h"

#include <QJsonObject>

// A site's own options, kept by id in sites.json beside web.ini (never in
// it). Each feature adds its options as a member with its own toJson and
// fromJson; an option missing from the file takes its default.
struct SiteSettings
{
    // What the tamper check ignores, how sensitive it is, and whether it also
    // looks at what search engines are shown.
    TamperSettings tamper;
    // How often the site is checked, its time-out and its alarm thresholds.
    CheckTiming timing;
    // The name of the group the site is in (SiteGroup); empty for none.
    QString group;
    // What the check holds the answer to besides the keyword: more
    // conditions on the page, the accepted statuses, when it is slow.
    SiteConditions conditions;
    // Whether the site is judged by the government-site check list, and how.
    InspectionSettings inspection;
    // How the site is asked: method, body, headers, redirects, proxy; its
    // secrets are never here but in the store's memory (SiteSettingsStore::secrets).
    SiteRequest request;

    QJsonObject toJson() const
    {
        QJsonObject object;
        if (!tamper.isDefault())
            object.insert(QStringLiteral("tamper"), tamper.toJson());
        if (!timing.isDefault())
            object.insert(QStringLiteral("timing"), timing.toJson());
        if (!group.isEmpty())
            object.insert(QStringLiteral("group"), group);
        if (!conditions.isDefault())
            object.insert(QStringLiteral("conditions"), conditions.toJson());
        if (!inspection.isDefault())
            object.insert(QStringLiteral("inspection"), inspection.toJson());
        if (!request.isDefault())
            object.insert(QStringLiteral("request"), request.toJson());
        return object;
    }
    static SiteSettings fromJson(const QJsonObject& object)
    {
        SiteSettings settings;
        settings.tamper =
            TamperSettings::fromJson(object.value(QStringLiteral("tamper")).toObject());
        settings.timing = CheckTiming::fromJson(object.value(QStringLiteral("timing")).toObject());
        settings.group = object.value(QStringLiteral("group")).toString().trimmed();
        settings.conditions =
            SiteConditions::fromJson(object.value(QStringLiteral("conditions")).toObject());
        settings.inspection =
            InspectionSettings::fromJson(object.value(QStringLiteral("inspection")).toObject());
        settings.request =
            SiteRequest::fromJson(object.value(QStringLiteral("request")).toObject());
        return settings;
    }

    bool operator==(const SiteSettings&) const = default;
};
