#pragma once

#include <functional>

// How the program ends from its window: at once, with nothing left to
// write; tests put a handler of their own in its place.
class ProgramExit
{
public:
    using Handler = std::function<void()>;

    // Returns the handler it replaces.
    static Handler setHandler(Handler handler);
    static void end();
};
