#pragma once

#include "inspection/InspectionLines.h"

#include <QJsonObject>
#include <QString>

// A site's "按政府网站检查指标监测": whether its checks are judged by the
// government-site check list, the lines they are judged against, and the
// 网站标识码 its pages must show (a government site's; empty for others).
// Kept in sites.json with the site's other options; a line out of range (a
// file edited by hand) is brought to the nearest one allowed.
struct InspectionSettings
{
    bool on = false;
    QString siteCode;
    InspectionLines lines;

    InspectionSettings clamped() const;
    bool isDefault() const { return clamped() == InspectionSettings(); }
    // Only the values that differ from the defaults are written.
    QJsonObject toJson() const;
    static InspectionSettings fromJson(const QJsonObject& object);

    bool operator==(const InspectionSettings&) const = default;
};
