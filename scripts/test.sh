#!/usr/bin/env bash
# Sets up the machine, builds Duvidar with its tests and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build
ctest --test-dir build --output-on-failure --timeout 600
