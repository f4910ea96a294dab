#pragma once

class ResultTable;

// Figure 4: from process start to the main window shown with 30 sites in the
// table, against a minimal Qt Widgets program whose window shows one line of
// Chinese; both are child processes started and timed the same way.
class StartupBench
{
public:
    static void run(ResultTable& table);
};
