#pragma once

#include "LibraryTable.h"

// Types and macros only: the library itself is loaded at the first host name
// that is not plain ASCII.
#include <idn2.h>

// libidn2's functions that the URL parser calls.
#define DUVIDAR_IDN_FUNCTIONS(F)                                                                   \
    F(idn2_, lookup_u8)                                                                            \
    F(idn2_, to_unicode_8z8z)                                                                      \
    F(idn2_, free)

// libidn2 (with the libunistring it brings) cost the start-up about 0.5 ms on
// two cores while only an address with an international host name needs it,
// so the URL parser reaches it through this table, loaded at its first such
// name. libidn2.so.0: every libidn2 2.x, whose UTS #46 processing this relies
// on.
struct IdnLibrary : LateLibrary<IdnLibrary>
{
    DUVIDAR_LIBRARY_TABLE(IdnLibrary, DUVIDAR_IDN_FUNCTIONS, "idn2", 0)
};
