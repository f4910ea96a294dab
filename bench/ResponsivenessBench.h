#pragma once

class ResultTable;

// Figure 6: the longest delay of a 10 ms timer on the UI thread during a
// monitoring pass over slow and fast sites, against the same timer in an idle
// event loop.
class ResponsivenessBench
{
public:
    static void run(ResultTable& table);
    // Figures 6c and 6d: the same timer while a gzip bomb and a large
    // compressed page are fetched.
    static void runCompressed(ResultTable& table);
    // Figures 6e to 6h: the same timer while the change window of a changed
    // page of 1, 10, 30 (one line) and 64 MiB is opened and filled, and while
    // the tamper cell's tip is asked for; with the analysis' peak memory.
    static void runChangeWindow(ResultTable& table);
    // Figure 6e: the same timer, and the pass's length, while 50 sites go
    // down in one pass with mail to a silent server and four robots set up.
    static void runAlerts(ResultTable& table);
    // Figure 6j: the same timer during checks of a site with its own tamper
    // rules whose 10 MiB page differs from its baseline throughout.
    static void runTamperRules(ResultTable& table);
};
