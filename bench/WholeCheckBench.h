#pragma once

class ResultTable;

// Figure 13: the whole program's CPU per check, the real program monitoring
// 30 sites over passes, its idle taken away, for 16 KiB, 1 MiB GBK (with a
// Chinese keyword) and 10 MiB pages; beside it, measured in the same run on
// the same pages, Debian's blackbox_exporter (CPU per probe with a body
// regexp, and the wall time of its probes) and check_http -s (one process per
// check). Figure 14: the same per check with 100, 1,000 and 20,000 rows in
// the list (30 of them ticked), the metrics page on and off.
class WholeCheckBench
{
public:
    static void run(ResultTable& table);
    static void runListSize(ResultTable& table);
};
