#pragma once

// Where a row's tamper check stands. Off is the only state in which a check
// makes no comparison.
enum class TamperState
{
    Off,
    Armed,    // switched on, its baseline taken (or being taken)
    Clean,    // the latest page equals the baseline
    Tampered, // the latest page differs from the baseline
};

// How an Off row came to be off; the table shows the three differently.
enum class TamperOffSource
{
    New,         // never switched
    SwitchedOff, // switched off by the tamper command, not checked since
    Checked,     // confirmed off by a check
};
