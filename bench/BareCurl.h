#pragma once

#include <QString>

// The check-cost reference: the least a program can do to get a page, one
// libcurl easy transfer on a fresh handle that appends the body to a buffer.
// The buffer is kept from one transfer to the next, so the reference never
// pays for first touches of fresh memory, whatever else the process did with
// its heap before (that varied with the allocations of the code measured
// beside it, from no page faults at all to several thousand per transfer).
class BareCurl
{
public:
    // The number of body bytes received, or -1 when the transfer failed.
    static qint64 fetch(const QString& url);
};
