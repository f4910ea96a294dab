#pragma once

#include <QString>

// Types and macros only: the library itself is loaded at the first host name
// that is not plain ASCII.
#include <idn2.h>

// libidn2 (with the libunistring it brings) cost the start-up about 0.5 ms
// while only an address with an international host name needs it, so the
// URL parser reaches it through this table, loaded at its first such name.
struct IdnLibrary
{
    decltype(&::idn2_lookup_u8) lookup_u8 = nullptr;
    decltype(&::idn2_to_unicode_8z8z) to_unicode_8z8z = nullptr;
    decltype(&::idn2_free) free = nullptr;

    // The loaded library, or null when it or one of its functions is missing
    // (then `loadError()` says why).
    static const IdnLibrary* get();
    static QString loadError();
};
