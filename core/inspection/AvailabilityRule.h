#pragma once

#include "inspection/InspectionLines.h"

#include <QDate>
#include <QList>

// The check list's availability rule: over a week, the checks in which the
// page did not open within 15 seconds make up no more than 5 % of them. A
// check that took longer counts as not open even if it finished later, and
// so does every check that got no page at all.
class AvailabilityRule
{
public:
    static constexpr int kWindowDays = 7;
    static constexpr qint64 kOpenWithinMs = 15000;

    // One local calendar day's checks.
    struct Day
    {
        QDate day;
        int samples = 0;
        int notOpen = 0;
    };

    struct Summary
    {
        int samples = 0;
        int notOpen = 0;
        double percent = 0.0; // of samples, 0 when there are none
        // Days of the window with fewer checks than the lines ask for (days
        // before the site's first check are not counted).
        int shortDays = 0;
        int fewestPerDay = 0;
        InspectionLevel level = InspectionLevel::Unknown;
    };

    // Whether one check counts against the rule: `opened` is whether a page
    // came back (any status the site accepts; a missing keyword is a page
    // that opened), `totalMs` how long it took.
    static bool notOpen(bool opened, qint64 totalMs) { return !opened || totalMs > kOpenWithinMs; }

    // The week that ends with `today`, from the days' counts (days outside it
    // are ignored, a day missing from the list had no checks).
    static Summary summarize(const QList<Day>& days, QDate today, const InspectionLines& lines);
};
