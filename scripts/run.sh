#!/usr/bin/env bash
# Sets up the machine, builds Duvidar and starts it. web.ini and 01.wav live
# beside the executable (build/duvidar). Without a display it runs under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" build/duvidar
fi
exec build/duvidar
