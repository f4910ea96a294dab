#!/usr/bin/env bash
# Fuzzes the site-file reader with libFuzzer for a bounded time.
# Usage: bash scripts/fuzz.sh [seconds]   (default 60)
# Builds with clang into build-fuzz/, starts from the hand-made files in tests/data/sitefiles/,
# prints the number of executions and exits non-zero when an input crashes, hangs or breaks
# the read-back property; the input is then saved in build-fuzz/ as crash-*, timeout-* or leak-*.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
build=build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DDUVIDAR_FUZZ=ON -DDUVIDAR_TESTS=OFF >/dev/null
# The page-change target is built too, so that it keeps building with the code it reads.
cmake --build "$build" --target fuzz_sitefile fuzz_pagechange -- -j "${FUZZ_JOBS:-$(nproc)}"

# New inputs go to a corpus of the build's own; the seeds in the source tree stay as they are.
mkdir -p "$build/corpus"
log="$build/fuzz.log"
status=0
"$build/tests/fuzz/fuzz_sitefile" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/" "$build/corpus" tests/data/sitefiles \
    >"$log" 2>&1 || status=$?

executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
if [ "$status" -ne 0 ]; then
    tail -n 40 "$log"
    echo "fuzz_sitefile failed (exit $status) after ${executions:-an unknown number of} executions"
    exit "$status"
fi
echo "fuzz_sitefile: ${executions} executions in ${seconds} s, no failure"
