#!/usr/bin/env bash
# Installs the build into a temporary prefix (DESTDIR), makes that prefix
# read-only and runs the installed program with a temporary HOME: it must keep
# its site file in ~/.local/share/duvidar/, never beside itself, find its
# sound in share/duvidar/, and hand a second start over to the first.
# Usage: check_install.sh BUILD_DIR
set -euo pipefail
build="$1"
work="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$work/staged" cmake --install "$build" --prefix /usr >/dev/null
prefix="$work/staged/usr"
for f in bin/duvidar share/duvidar/01.wav \
         share/applications/org.example.Duvidar.desktop \
         share/metainfo/org.example.Duvidar.metainfo.xml \
         share/icons/hicolor/scalable/apps/org.example.Duvidar.svg \
         share/icons/hicolor/32x32/apps/org.example.Duvidar.png \
         share/icons/hicolor/48x48/apps/org.example.Duvidar.png \
         share/icons/hicolor/128x128/apps/org.example.Duvidar.png \
         share/man/man1/duvidar.1.gz share/doc/duvidar/copyright \
         share/doc/duvidar/changelog.Debian.gz; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done
for size in 32 48 128; do
  file "$prefix/share/icons/hicolor/${size}x${size}/apps/org.example.Duvidar.png" \
    | grep -q "${size} x ${size}" || fail "icon of ${size} px has the wrong size"
done
desktop-file-validate "$prefix/share/applications/org.example.Duvidar.desktop"
appstreamcli validate --no-net "$prefix/share/metainfo/org.example.Duvidar.metainfo.xml" >/dev/null \
  || fail "metainfo does not validate"
man_warnings="$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
  man --warnings -E UTF-8 -l -Tutf8 -Z "$prefix/share/man/man1/duvidar.1.gz" 2>&1 >/dev/null)"
[ -z "$man_warnings" ] || fail "manual page: $man_warnings"

chmod -R a-w "$work/staged"
home="$work/home"
runtime="$work/runtime"
mkdir -p "$home" "$runtime"
chmod 700 "$runtime"
run_env=(env -u XDG_DATA_HOME -u DISPLAY -u WAYLAND_DISPLAY HOME="$home"
         XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=disk
         SDL_DISKAUDIOFILE="$work/sdl.raw" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus")

# --version needs no display at all.
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$prefix/bin/duvidar" --version \
  | grep -q '^Duvidar ' || fail "--version"

"${run_env[@]}" "$prefix/bin/duvidar" &
pid=$!
site_file="$home/.local/share/duvidar/web.ini"
for _ in $(seq 1 300); do
  [ -f "$site_file" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the installed program ended at start"
  sleep 0.1
done
[ -f "$site_file" ] || fail "no site file in the user's data folder"
[ ! -e "$prefix/bin/web.ini" ] || fail "site file written beside the executable"

# A second start on the same folder hands over and ends at once.
"${run_env[@]}" timeout 30 "$prefix/bin/duvidar" || fail "second start: exit $?"
kill -0 "$pid" 2>/dev/null || fail "the first copy ended when the second started"

# A logout's SIGTERM ends it as closing the window does.
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "SIGTERM: exit $status"
echo "installed program: site file in the user's data folder, one copy per folder"
