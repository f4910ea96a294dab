#pragma once

class ResultTable;

// Figure 4: from process start to the main window shown with 30 sites in the
// table, against a Qt Widgets program that shows one empty window; both are
// child processes started and timed the same way.
class StartupBench
{
public:
    static void run(ResultTable& table);
};
