/*
 * Converts inspection settings to and from JSON and brings them into range on the way. toJson()
 * and fromJson() both go through clamped(), so limits live in one place. Figures equal to the
 * defaults are left out when writing and filled in again when reading, which means that changing a
 * default in InspectionLines also changes what previously saved settings mean.
 */
#include "inspection/InspectionSettings.h"

#include <algorithm>
#include <cmath>

namespace {
const QString kOn = QStringLiteral("on");
const QString kSiteCode = QStringLiteral("siteCode");
const QString kUnavailableWarn = QStringLiteral("unavailableWarnPercent");
const QString kUnavailableVeto = QStringLiteral("unavailableVetoPercent");
const QString kSamples = QStringLiteral("samplesPerDay");
const QString kStaleWarn = QStringLiteral("staleWarnDays");
const QString kStaleVeto = QStringLiteral("staleVetoDays");

double percent(const QJsonValue& value, double fallback)
{
    // A missing key or a value that is not a number already yields the fallback here.
    const double number = value.toDouble(fallback);
    return std::isfinite(number) ? number : fallback;
}

int whole(const QJsonValue& value, int fallback)
{
    const double number = value.toDouble(fallback);
    // Clamping comes before the cast because converting a double outside int's range is undefined.
    // The cast drops the fraction: 20.9 becomes 20.
    return std::isfinite(number) ? int(std::clamp(number, -1e6, 1e6)) : fallback;
}
} // namespace

InspectionSettings InspectionSettings::clamped() const
{
    InspectionSettings settings = *this;
    InspectionLines& l = settings.lines;
    // The veto line is settled first because it is the upper bound for the warning. With a warning
    // of 8 and a veto of 5, the warning becomes 5.
    l.unavailableVetoPercent = std::clamp(l.unavailableVetoPercent, 0.1, 100.0);
    // The warning comes before the line, never after it.
    l.unavailableWarnPercent = std::clamp(l.unavailableWarnPercent, 0.0, l.unavailableVetoPercent);
    l.samplesPerDay = std::clamp(l.samplesPerDay, 1, 100000);
    // Same order for the days: 20 to warn and 14 to veto give 14 and 14.
    l.staleVetoDays = std::clamp(l.staleVetoDays, 1, 3650);
    l.staleWarnDays = std::clamp(l.staleWarnDays, 0, l.staleVetoDays);
    // A code of blanks becomes empty, so toJson() leaves it out.
    settings.siteCode = settings.siteCode.trimmed();
    return settings;
}

QJsonObject InspectionSettings::toJson() const
{
    const InspectionSettings s = clamped();
    const InspectionLines defaults;
    QJsonObject object;
    if (s.on)
        object.insert(kOn, true);
    if (!s.siteCode.isEmpty())
        object.insert(kSiteCode, s.siteCode);
    if (s.lines.unavailableWarnPercent != defaults.unavailableWarnPercent)
        object.insert(kUnavailableWarn, s.lines.unavailableWarnPercent);
    if (s.lines.unavailableVetoPercent != defaults.unavailableVetoPercent)
        object.insert(kUnavailableVeto, s.lines.unavailableVetoPercent);
    if (s.lines.samplesPerDay != defaults.samplesPerDay)
        object.insert(kSamples, s.lines.samplesPerDay);
    if (s.lines.staleWarnDays != defaults.staleWarnDays)
        object.insert(kStaleWarn, s.lines.staleWarnDays);
    if (s.lines.staleVetoDays != defaults.staleVetoDays)
        object.insert(kStaleVeto, s.lines.staleVetoDays);
    return object;
}

InspectionSettings InspectionSettings::fromJson(const QJsonObject& object)
{
    InspectionSettings s;
    const InspectionLines defaults;
    s.on = object.value(kOn).toBool(false);
    s.siteCode = object.value(kSiteCode).toString();
    s.lines.unavailableWarnPercent =
        percent(object.value(kUnavailableWarn), defaults.unavailableWarnPercent);
    s.lines.unavailableVetoPercent =
        percent(object.value(kUnavailableVeto), defaults.unavailableVetoPercent);
    s.lines.samplesPerDay = whole(object.value(kSamples), defaults.samplesPerDay);
    s.lines.staleWarnDays = whole(object.value(kStaleWarn), defaults.staleWarnDays);
    s.lines.staleVetoDays = whole(object.value(kStaleVeto), defaults.staleVetoDays);
    // Clamped only once everything is read, so that a stored warning is also held below a veto
    // line that came from the defaults.
    return s.clamped();
}
