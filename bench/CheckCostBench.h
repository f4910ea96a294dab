#pragma once

class ResultTable;

// Figure 2: one check of a site with a large page (keyword near the end,
// tamper check on and the page equal to its baseline) against a bare libcurl
// transfer of the same page in the same process.
class CheckCostBench
{
public:
    static void run(ResultTable& table);
};
