/*
 * Turns the settings into JSON and back, and names the sensitivity for display. The stored words
 * are separate from the displayed ones, so a label can change without affecting saved settings.
 * Both directions have to use the same keys.
 */
#include "change/TamperSettings.h"

#include <QJsonArray>

QString TamperSettings::sensitivityText(Sensitivity sensitivity)
{
    return sensitivity == Sensitivity::SuspiciousOnly ? QStringLiteral("仅可疑变化")
                                                      : QStringLiteral("任何变化");
}

QJsonObject TamperSettings::toJson() const
{
    QJsonArray rules;
    for (const IgnoreRule& rule : ignoreRules)
        rules.append(rule.toJson());
    return {
        {QStringLiteral("ignore"), rules},
        {QStringLiteral("sensitivity"), sensitivity == Sensitivity::SuspiciousOnly
                                            ? QStringLiteral("suspicious")
                                            : QStringLiteral("any")},
        {QStringLiteral("searchEngineViews"), searchEngineViews},
    };
}

TamperSettings TamperSettings::fromJson(const QJsonObject& object)
{
    TamperSettings settings;
    for (const QJsonValue& value : object.value(QStringLiteral("ignore")).toArray()) {
        // Entries that are not objects are skipped: a list of one string and one object yields one
        // rule.
        if (value.isObject())
            settings.ignoreRules.append(IgnoreRule::fromJson(value.toObject()));
    }
    // The match is exact, so a missing key or "Suspicious" gives AnyChange.
    settings.sensitivity =
        object.value(QStringLiteral("sensitivity")).toString() == QLatin1String("suspicious")
            ? Sensitivity::SuspiciousOnly
            : Sensitivity::AnyChange;
    settings.searchEngineViews = object.value(QStringLiteral("searchEngineViews")).toBool(false);
    return settings;
}
