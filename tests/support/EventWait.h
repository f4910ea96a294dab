#pragma once

// A timed wait for tests and benchmarks (the program itself never waits
// in a nested loop): handles window events (clicks, timer ticks, the
// fetcher's events, repaints) until `ms` milliseconds have passed. It sleeps
// in a nested event loop between events, so an idle wait costs no CPU. A wait
// of 0 ms or less returns at once without handling any event. A wait ends
// early when the application is asked to quit.
void waitHandlingEvents(int ms);
