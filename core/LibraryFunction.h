#pragma once

#include <QLibrary>

// For libraries loaded when first needed (libcurl at the first fetch, SDL2 at
// the first alarm): points `function` at `name` in `library`; false, with
// the reason in library.errorString(), when the library lacks it.
template <typename F> bool resolveFunction(QLibrary& library, F& function, const char* name)
{
    function = reinterpret_cast<F>(library.resolve(name));
    return function != nullptr;
}
