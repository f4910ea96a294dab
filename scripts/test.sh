#!/usr/bin/env bash
# Sets up the machine, then builds and runs every check of Duvidar:
#   0. the sources as the committed .clang-format writes them, and every
#      include following the order of the folders,
#   1. the test suite in an ordinary build (build/), warnings as errors,
#      the benchmarks built with it so that they keep compiling,
#   2. the site-file fuzzer for a bounded time (build-fuzz/, clang + libFuzzer),
#   3. the whole test suite again, soak included, under AddressSanitizer,
#      UndefinedBehaviorSanitizer and LeakSanitizer (build-asan/); the
#      installed tree and the Debian package are checked in the first build only.
# Exits non-zero as soon as any of them fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

echo "== source format"
bash scripts/check-format.sh

echo "== include order of the folders"
bash scripts/check-layers.sh

echo "== ordinary build and tests"
bash scripts/build.sh build -DDUVIDAR_BENCH=ON
ctest --test-dir build --output-on-failure --timeout 900 --label-exclude soak

echo "== fuzzing the site-file reader"
bash scripts/fuzz.sh "${DUVIDAR_FUZZ_SECONDS:-60}"

echo "== sanitizer build and tests"
bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DDUVIDAR_SANITIZE=ON
ctest --test-dir build-asan --output-on-failure --timeout 1800 --label-exclude package
