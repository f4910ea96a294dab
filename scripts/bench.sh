#!/usr/bin/env bash
# Builds the benchmarks in Release into build-bench/ and runs them: eight figures
# of what the watchdog costs its user's machine, each beside a reference
# measured in the same run, printed as a Markdown table. Progress goes to
# stderr, the table to stdout. Arguments go to the bench (e.g. --only 2,3).
# BENCH_JOBS limits the build's parallel jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --bench
BUILD_DIR=build-bench
GENERATOR=()
if command -v ninja >/dev/null 2>&1; then
  GENERATOR=(-G Ninja)
fi
cmake -S . -B "$BUILD_DIR" "${GENERATOR[@]}" -DCMAKE_BUILD_TYPE=Release -DDUVIDAR_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" --parallel "${BENCH_JOBS:-$(nproc)}" \
  --target duvidar_bench bench_child_duvidar bench_child_minimal
# No display and no sound card needed: windows offscreen, sound to SDL's dummy driver.
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy QT_LOGGING_RULES="qt.qpa.*=false"
exec "$BUILD_DIR/bench/duvidar_bench" "$@"
