#pragma once

// Whether monitoring is on. Starting covers a start's first pass: monitoring
// counts as off until that pass and its pause are over.
enum class MonitorState
{
    Off,
    Starting,
    On,
};
