#pragma once

#include <QtGlobal>

// The clocks every figure is read from. Wall time is CLOCK_MONOTONIC, which is
// one clock for all processes of the machine, so a parent and its child can
// compare their readings.
class BenchClock
{
public:
    static qint64 wallNs();
    // User plus system time of the whole process, all threads (getrusage).
    static qint64 processCpuNs();
    // Peak resident set size of the process so far, in KiB (VmHWM).
    static qint64 peakRssKb();
    // Resident set size right now, in KiB.
    static qint64 currentRssKb();
    // CPU time of the calling thread alone.
    static qint64 threadCpuNs();
    // Minor page faults of the calling thread so far: first touches of fresh memory.
    static qint64 threadPageFaults();
};
