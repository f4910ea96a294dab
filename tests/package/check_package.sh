#!/usr/bin/env bash
# Builds the Debian package with CPack, lists and unpacks it, validates the
# desktop entry and the AppStream data it carries and runs lintian on it:
# lintian's errors fail, its warnings are shown.
# Usage: check_package.sh BUILD_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) \
  || { cat "$work/cpack.log"; fail "cpack"; }
deb="$(ls "$work"/out/duvidar_*.deb)"
[ -f "$deb" ] || fail "no package"

contents="$(dpkg-deb -c "$deb")"
for f in ./usr/bin/duvidar ./usr/share/duvidar/01.wav \
         ./usr/share/applications/org.example.Duvidar.desktop \
         ./usr/share/metainfo/org.example.Duvidar.metainfo.xml \
         ./usr/share/icons/hicolor/scalable/apps/org.example.Duvidar.svg \
         ./usr/share/icons/hicolor/48x48/apps/org.example.Duvidar.png \
         ./usr/share/man/man1/duvidar.1.gz ./usr/share/doc/duvidar/copyright \
         ./usr/share/doc/duvidar/changelog.Debian.gz; do
  grep -q " $f\$" <<<"$contents" || fail "not in the package: $f"
done
! grep -q "web.ini" <<<"$contents" || fail "the package carries a site file"

depends="$(dpkg-deb -f "$deb" Depends)"
for lib in libqt6widgets6 libcurl4 libsdl2; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
[ "$(dpkg-deb -f "$deb" Section)" = net ] || fail "section"

dpkg-deb -x "$deb" "$work/staged"
desktop-file-validate "$work/staged/usr/share/applications/org.example.Duvidar.desktop"
appstreamcli validate --no-net "$work/staged/usr/share/metainfo/org.example.Duvidar.metainfo.xml"
case "$(file -b "$work/staged/usr/bin/duvidar")" in
  *"not stripped"*) fail "executable not stripped" ;;
esac

status=0
lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || status=$?
grep -v "root privileges is not recommended" "$work/lintian.log" || true
[ "$status" -eq 0 ] || fail "lintian reports errors"
echo "package $(basename "$deb"): contents, desktop entry, metainfo and lintian fine"
