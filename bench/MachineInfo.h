#pragma once

#include <QString>

// What the figures depend on besides the program: the processor, the number
// of cores, and what it costs here to touch fresh memory, which every large
// page a check receives and decodes has to.
class MachineInfo
{
public:
    static int cores();
    static QString cpuModel();
    // Microseconds for the first write to a fresh 4 KiB page (median of a few rounds).
    static double pageFaultMicros();
};
