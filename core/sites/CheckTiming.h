#pragma once

#include <QJsonObject>

// A site's own pace: how often it is checked, how long a check may take, and
// how many failures ring the alarm and how many successes end the outage.
// Kept in sites.json with the site's other options, never in web.ini; a value
// out of range (a file edited by hand) is brought to the nearest one allowed.
struct CheckTiming
{
    static constexpr int kMinInterval = 30;
    static constexpr int kMaxInterval = 86400;
    static constexpr int kMinTimeout = 5;
    static constexpr int kMaxTimeout = 120;
    static constexpr int kMinStreak = 1;
    static constexpr int kMaxStreak = 10;

    int intervalSeconds = 0; // 0 = the pass interval
    int timeoutSeconds = 60;
    // Today's rule: the Nth failure in a row rings, and so does each further one.
    int failuresToAlarm = 2;
    // Successes in a row before the site counts as "恢复正常".
    int successesToRecover = 1;

    // The same timing with every value in its range.
    CheckTiming clamped() const;
    bool isDefault() const { return clamped() == CheckTiming(); }

    // Only the values that differ from the defaults are written.
    QJsonObject toJson() const;
    static CheckTiming fromJson(const QJsonObject& object);

    friend bool operator==(const CheckTiming&, const CheckTiming&) = default;
};
