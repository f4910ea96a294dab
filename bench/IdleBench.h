#pragma once

class ResultTable;

// Figure 1: the CPU time the program uses while it only waits, in the pacing
// pause and in a fetch whose server is slow to answer, as a share of the wall
// time. A wait that sleeps in the event loop costs next to nothing.
class IdleBench
{
public:
    static void run(ResultTable& table);
};
