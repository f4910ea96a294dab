#include "inspection/AvailabilityRule.h"

#include <algorithm>
#include <limits>

AvailabilityRule::Summary AvailabilityRule::summarize(const QList<Day>& days, QDate today,
                                                      const InspectionLines& lines)
{
    Summary summary;
    const QDate first = today.addDays(-(kWindowDays - 1));
    QDate earliest;
    int perDay[kWindowDays] = {};
    for (const Day& day : days) {
        if (!day.day.isValid() || day.day < first || day.day > today || day.samples <= 0) {
            continue;
        }
        summary.samples += day.samples;
        summary.notOpen += std::min(day.notOpen, day.samples);
        perDay[first.daysTo(day.day)] += day.samples;
        if (!earliest.isValid() || day.day < earliest) {
            earliest = day.day;
        }
    }
    if (summary.samples == 0) {
        return summary;
    }
    summary.percent = 100.0 * summary.notOpen / summary.samples;
    // Today is still being sampled; it is short only once it is over, so it
    // is judged by the days before it.
    int fewest = std::numeric_limits<int>::max();
    for (int i = int(first.daysTo(earliest)); i < kWindowDays - 1; ++i) {
        fewest = std::min(fewest, perDay[i]);
        if (perDay[i] < lines.samplesPerDay) {
            ++summary.shortDays;
        }
    }
    summary.fewestPerDay =
        fewest == std::numeric_limits<int>::max() ? perDay[kWindowDays - 1] : fewest;
    // A share at the line is over it: the check list's "5 % or more".
    if (summary.percent >= lines.unavailableVetoPercent) {
        summary.level = InspectionLevel::Veto;
    } else if (summary.percent >= lines.unavailableWarnPercent) {
        summary.level = InspectionLevel::NearLine;
    } else {
        summary.level = InspectionLevel::Met;
    }
    return summary;
}
