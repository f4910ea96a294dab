#pragma once

class ResultTable;

// Figure 5: peak resident memory of the program after one pass over 30 ticked
// sites with 1 MiB pages and tamper baselines, against the minimal Qt Widgets
// program plus the bytes of the pages the program has to hold.
class MemoryBench
{
public:
    static void run(ResultTable& table);
};
