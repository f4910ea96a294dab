#pragma once

#include "sites/SiteSettings.h"

#include <QList>

#include <optional>

// What "网站设置…" on several sites changes: each setting the operator
// ticked, with its new value; the settings left unticked keep each site's
// own. Which settings the sites hold alike is told by differing().
struct SiteSettingsChange
{
    std::optional<int> intervalSeconds;
    std::optional<int> timeoutSeconds;
    std::optional<int> failuresToAlarm;
    std::optional<int> successesToRecover;
    std::optional<TamperSettings> tamper;
    std::optional<SiteConditions> conditions;

    bool isEmpty() const
    {
        return !intervalSeconds && !timeoutSeconds && !failuresToAlarm && !successesToRecover &&
               !tamper && !conditions;
    }
    void applyTo(SiteSettings& settings) const
    {
        if (intervalSeconds)
            settings.timing.intervalSeconds = *intervalSeconds;
        if (timeoutSeconds)
            settings.timing.timeoutSeconds = *timeoutSeconds;
        if (failuresToAlarm)
            settings.timing.failuresToAlarm = *failuresToAlarm;
        if (successesToRecover)
            settings.timing.successesToRecover = *successesToRecover;
        if (tamper)
            settings.tamper = *tamper;
        if (conditions)
            settings.conditions = *conditions;
    }

    // The settings in which some of `sites` differ from the first.
    struct Differing
    {
        bool intervalSeconds = false;
        bool timeoutSeconds = false;
        bool failuresToAlarm = false;
        bool successesToRecover = false;
        bool tamper = false;
        bool conditions = false;
    };
    static Differing differing(const QList<SiteSettings>& sites)
    {
        Differing d;
        if (sites.isEmpty())
            return d;
        const SiteSettings& first = sites.first();
        for (const SiteSettings& s : sites) {
            const CheckTiming a = first.timing.clamped();
            const CheckTiming b = s.timing.clamped();
            d.intervalSeconds = d.intervalSeconds || a.intervalSeconds != b.intervalSeconds;
            d.timeoutSeconds = d.timeoutSeconds || a.timeoutSeconds != b.timeoutSeconds;
            d.failuresToAlarm = d.failuresToAlarm || a.failuresToAlarm != b.failuresToAlarm;
            d.successesToRecover =
                d.successesToRecover || a.successesToRecover != b.successesToRecover;
            d.tamper = d.tamper || !(first.tamper == s.tamper);
            d.conditions = d.conditions || !(first.conditions == s.conditions);
        }
        return d;
    }
};
