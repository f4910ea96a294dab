#!/usr/bin/env bash
# Builds the Debian package of Duvidar: installs what the build needs (not the
# test tools), builds into build-package/ (Release) and leaves
# duvidar_VERSION_ARCH.deb in the top folder. Install it as root with
# apt install ./duvidar_*.deb (or with sudo as another user).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --build-only
BUILD_DIR=build-package
GENERATOR=()
if command -v ninja >/dev/null 2>&1; then
  GENERATOR=(-G Ninja)
fi
cmake -S . -B "$BUILD_DIR" "${GENERATOR[@]}" -DCMAKE_BUILD_TYPE=Release -DDUVIDAR_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" --parallel "${PACKAGE_JOBS:-$(nproc)}"
top="$(pwd)"
(cd "$BUILD_DIR" && cpack -G DEB -B "$top/$BUILD_DIR/packages" >/dev/null)
cp "$BUILD_DIR"/packages/duvidar_*.deb .
ls duvidar_*.deb
