#include "sites/CheckTiming.h"

#include <algorithm>
#include <cmath>

namespace {
const QString kInterval = QStringLiteral("interval");
const QString kTimeout = QStringLiteral("timeout");
const QString kFailures = QStringLiteral("failuresToAlarm");
const QString kSuccesses = QStringLiteral("successesToRecover");

// A number of the file as whole seconds or counts, or the fallback for
// anything that is not a finite number. Large values are cut before they
// become an int, so that 1e12 is the top of the range, not a wrapped one.
int wholeNumber(const QJsonValue& value, int fallback)
{
    if (!value.isDouble())
        return fallback;
    const double number = value.toDouble();
    if (!std::isfinite(number))
        return fallback;
    return static_cast<int>(std::ceil(std::clamp(number, -1e9, 1e9)));
}
} // namespace

CheckTiming CheckTiming::clamped() const
{
    CheckTiming timing;
    // 0 and below mean the pass interval; a shorter interval than allowed
    // would let one site keep its server busy.
    timing.intervalSeconds =
        intervalSeconds <= 0 ? 0 : std::clamp(intervalSeconds, kMinInterval, kMaxInterval);
    timing.timeoutSeconds = std::clamp(timeoutSeconds, kMinTimeout, kMaxTimeout);
    timing.failuresToAlarm = std::clamp(failuresToAlarm, kMinStreak, kMaxStreak);
    timing.successesToRecover = std::clamp(successesToRecover, kMinStreak, kMaxStreak);
    return timing;
}

QJsonObject CheckTiming::toJson() const
{
    const CheckTiming timing = clamped();
    const CheckTiming defaults;
    QJsonObject object;
    if (timing.intervalSeconds != defaults.intervalSeconds)
        object.insert(kInterval, timing.intervalSeconds);
    if (timing.timeoutSeconds != defaults.timeoutSeconds)
        object.insert(kTimeout, timing.timeoutSeconds);
    if (timing.failuresToAlarm != defaults.failuresToAlarm)
        object.insert(kFailures, timing.failuresToAlarm);
    if (timing.successesToRecover != defaults.successesToRecover)
        object.insert(kSuccesses, timing.successesToRecover);
    return object;
}

CheckTiming CheckTiming::fromJson(const QJsonObject& object)
{
    const CheckTiming defaults;
    CheckTiming timing;
    timing.intervalSeconds = wholeNumber(object.value(kInterval), defaults.intervalSeconds);
    timing.timeoutSeconds = wholeNumber(object.value(kTimeout), defaults.timeoutSeconds);
    timing.failuresToAlarm = wholeNumber(object.value(kFailures), defaults.failuresToAlarm);
    timing.successesToRecover = wholeNumber(object.value(kSuccesses), defaults.successesToRecover);
    return timing.clamped();
}
