#pragma once

// How the monitor runs its checks. Sequential is the program's pass of old:
// one site after another in table order, a pause after each check and a pass
// every 65535 ms. Parallel runs up to `parallelChecks` checks at once, each
// site when its interval is due, never two at a time to the same server and
// never two starts to it closer than the pacing pause.
enum class CheckMode
{
    Sequential,
    Parallel,
};

struct CheckModeSettings
{
    static constexpr int kMinParallelChecks = 2;
    static constexpr int kMaxParallelChecks = 64;
    static constexpr int kDefaultParallelChecks = 16;

    CheckMode mode = CheckMode::Sequential;
    int parallelChecks = kDefaultParallelChecks;

    bool operator==(const CheckModeSettings&) const = default;
};
