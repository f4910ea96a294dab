#!/usr/bin/env bash
# Installs the Debian packages Duvidar needs.
#   setup.sh               everything: building, running and testing
#   setup.sh --build-only  only what building it (and its Debian package) needs
#   setup.sh --bench       everything, and the peers the benchmark measures beside
#                          the program (scripts/bench.sh asks for them; the tests never do)
#   setup.sh --list [--build-only|--bench]  prints the packages instead of installing them
# Safe to run again: apt-get skips what is already there. Run as root, or as a
# user who may use sudo.
set -euo pipefail

BUILD_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qt6-translations-l10n
  libcurl4-openssl-dev zlib1g-dev ca-certificates
  libsdl2-dev
  libgumbo-dev libdtl-dev libbrotli-dev libidn2-dev libmicrohttpd-dev qtkeychain-qt6-dev libsqlite3-dev
  rapidjson-dev
  dpkg-dev fakeroot file librsvg2-bin
)
# Running it: a Chinese font, without which every text is boxes, and a display for run.sh.
RUN_PACKAGES=(
  fonts-wqy-microhei
  xvfb xauth
)
# The proxies of the tests (tinyproxy-bin is tinyproxy without its system
# service; the tests start both on loopback ports of their own).
TEST_PACKAGES=(
  openssl x11-utils
  clang libclang-rt-14-dev llvm
  clang-format
  dbus dbus-daemon dbus-x11
  prometheus python3 python3-aiosmtpd
  tinyproxy-bin microsocks
  desktop-file-utils appstream lintian man-db
)
# The peers of figure 13, for the benchmark only. blackbox_exporter is run by
# the benchmark itself, listening on 127.0.0.1 only; its package's own service
# is not needed.
BENCH_PACKAGES=(
  prometheus-blackbox-exporter monitoring-plugins-basic
)

build_only=0
bench=0
list=0
for arg in "$@"; do
  case "$arg" in
    --build-only) build_only=1 ;;
    --bench) bench=1 ;;
    --list) list=1 ;;
    *) echo "setup.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done

PACKAGES=("${BUILD_PACKAGES[@]}")
if [ "$build_only" -eq 0 ]; then
  PACKAGES+=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}")
fi
if [ "$bench" -eq 1 ]; then
  PACKAGES+=("${BENCH_PACKAGES[@]}")
fi
if [ "$list" -eq 1 ]; then
  printf '%s\n' "${PACKAGES[@]}"
  exit 0
fi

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
  # Installed just now for the benchmark: its package's service would listen
  # on every address of this computer; the benchmark runs its own on loopback.
  if printf '%s\n' "${missing[@]}" | grep -qx prometheus-blackbox-exporter &&
    command -v systemctl >/dev/null 2>&1; then
    $SUDO systemctl disable --now prometheus-blackbox-exporter.service >/dev/null 2>&1 || true
  fi
fi
