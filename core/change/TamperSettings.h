#pragma once

#include "change/IgnoreRule.h"

#include <QJsonObject>
#include <QList>

// A site's own settings of its tamper check.
struct TamperSettings
{
    enum class Sensitivity
    {
        AnyChange,      // "任何变化": any change left after the ignore rules is "有木马"
        SuspiciousOnly, // "仅可疑变化": only a change that names something suspicious is
    };

    QList<IgnoreRule> ignoreRules;
    Sensitivity sensitivity = Sensitivity::AnyChange;
    // "模拟搜索引擎访问": each check also fetches the page as a search
    // engine's spider and as a visitor from a search result.
    bool searchEngineViews = false;

    bool isDefault() const { return *this == TamperSettings(); }
    static QString sensitivityText(Sensitivity sensitivity);

    QJsonObject toJson() const;
    static TamperSettings fromJson(const QJsonObject& object);

    friend bool operator==(const TamperSettings&, const TamperSettings&) = default;
};
