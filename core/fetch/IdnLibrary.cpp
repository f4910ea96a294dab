/*
 * Binds three libidn2 functions at run time; get() and loadError() both read one static table,
 * constructed on the first call to either, with resolveAll as its binding step.
 */
#include "fetch/IdnLibrary.h"

#include "LibraryTable.h"

namespace {

bool resolveAll(QLibrary& library, IdnLibrary& idn)
{
    // Stops at the first function that fails to resolve, leaving later pointers untouched, so true
    // means all three were bound.
    return resolveFunction(library, idn.lookup_u8, "idn2_lookup_u8") &&
           resolveFunction(library, idn.to_unicode_8z8z, "idn2_to_unicode_8z8z") &&
           resolveFunction(library, idn.free, "idn2_free");
}

const LibraryTable<IdnLibrary>& table()
{
    // libidn2.so.0: every libidn2 2.x, whose UTS #46 processing this relies on.
    static const LibraryTable<IdnLibrary> loaded("idn2", 0, &resolveAll);
    return loaded;
}

} // namespace

const IdnLibrary* IdnLibrary::get()
{
    return table().get();
}

QString IdnLibrary::loadError()
{
    return table().error();
}
