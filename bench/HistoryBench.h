#pragma once

class ResultTable;

// Figure 11, the history: what recording a check costs the UI thread, the
// UI's longest delay while a pass of 1,000 sites is recorded, uptime
// queries, the history window's opening, and the file's size after a
// simulated year of 1,000 sites checked every 65.5 s.
//
// The year goes through the writer's own path with an injected clock. Its
// scale comes from DUVIDAR_BENCH_HISTORY_SITES (1000), _DAYS (365) and
// _FULL_DAYS (the last days recorded at the full rate; before them one
// check per site and hour, which leaves the hourly and daily tiers with the
// same rows; by default the last 3 days, more than the raw checks are kept).
class HistoryBench
{
public:
    static void run(ResultTable& table);
};
