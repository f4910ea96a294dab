#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Duvidar needs.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qt6-translations-l10n
  libcurl4-openssl-dev zlib1g-dev ca-certificates openssl
  libsdl2-dev
  fonts-wqy-microhei
  xvfb xauth x11-utils
  clang libclang-rt-14-dev llvm
  clang-format
  libgumbo-dev libdtl-dev
  libsqlite3-dev
  dbus dbus-daemon dbus-x11
  desktop-file-utils appstream lintian dpkg-dev fakeroot file man-db librsvg2-bin
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
