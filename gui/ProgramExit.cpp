#include "ProgramExit.h"

#include <unistd.h>

namespace {
ProgramExit::Handler& handler()
{
    static ProgramExit::Handler h;
    return h;
}
} // namespace

ProgramExit::Handler ProgramExit::setHandler(Handler replacement)
{
    Handler previous = std::move(handler());
    handler() = std::move(replacement);
    return previous;
}

void ProgramExit::end()
{
    if (handler()) {
        handler()();
        return;
    }
    // At once, also from inside a fetch or a pause: every change to the list is
    // already on disk (the alerts not yet sent too, kept as they come and go),
    // so there is nothing to write.
    ::_exit(0);
}
