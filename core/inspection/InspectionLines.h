#pragma once

// The lines a site in inspection mode is judged against: the national check
// list's single-veto lines by default, each settable. Two levels per figure:
// a warning ahead of the line ("接近风险线"), and the line itself ("单项否决风险").
struct InspectionLines
{
    // Share of the week's checks in which the page did not open within 15 s.
    double unavailableWarnPercent = 3.0;
    double unavailableVetoPercent = 5.0;
    // The sampling the check list assumes: at least this many checks a day.
    int samplesPerDay = 20;
    // Days since the home page last showed a new item.
    int staleWarnDays = 10;
    int staleVetoDays = 14;

    bool operator==(const InspectionLines&) const = default;
};

// Where a figure stands against its lines; Unknown while there is nothing to
// judge by (no checks yet, a page that shows no date).
enum class InspectionLevel
{
    Unknown,
    Met,      // 达标
    NearLine, // 接近风险线
    Veto,     // 单项否决风险
};
