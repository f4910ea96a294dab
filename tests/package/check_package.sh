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

# Packaging installs what the build needs, not the test tools.
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
grep -q 'setup.sh --build-only' "$source_dir/scripts/package.sh" || fail "package.sh installs the test tools"
build_only="$(bash "$source_dir/scripts/setup.sh" --list --build-only)"
for tool in clang lintian xvfb clang-format appstream desktop-file-utils; do
  ! grep -qx "$tool" <<<"$build_only" || fail "setup.sh --build-only installs $tool"
done
for needed in cmake qt6-base-dev libcurl4-openssl-dev libsdl2-dev; do
  grep -qx "$needed" <<<"$build_only" || fail "setup.sh --build-only lacks $needed"
done

contents="$(dpkg-deb -c "$deb")"
for f in ./usr/bin/duvidar ./usr/share/duvidar/01.wav \
         ./usr/share/applications/org.example.Duvidar.desktop \
         ./usr/share/metainfo/org.example.Duvidar.metainfo.xml \
         ./usr/share/icons/hicolor/scalable/apps/org.example.Duvidar.svg \
         ./usr/share/icons/hicolor/48x48/apps/org.example.Duvidar.png \
         ./usr/share/man/man1/duvidar.1.gz ./usr/share/doc/duvidar/copyright \
         ./usr/share/doc/duvidar/changelog.Debian.gz ./usr/share/duvidar/guide/index.html; do
  grep -q " $f\$" <<<"$contents" || fail "not in the package: $f"
done
! grep -q "web.ini" <<<"$contents" || fail "the package carries a site file"

depends="$(dpkg-deb -f "$deb" Depends)"
for lib in libqt6widgets6 libcurl4 libsdl2 libidn2-0 libsqlite3-0 libmicrohttpd12; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
[ "$(dpkg-deb -f "$deb" Section)" = net ] || fail "section"
# Without a Chinese font every text is a row of boxes.
recommends="$(dpkg-deb -f "$deb" Recommends)"
[ "$recommends" = "fonts-wqy-microhei | fonts-noto-cjk" ] || fail "Recommends: $recommends"

# No address a user could write to or open by mistake: the maintainer is a
# reserved .invalid one unless the packager names a real one, and there is
# no home page unless the packager names one.
maintainer="$(dpkg-deb -f "$deb" Maintainer)"
case "$maintainer" in
  *example.*) fail "Maintainer is a placeholder: $maintainer" ;;
esac
[ -z "$(dpkg-deb -f "$deb" Homepage)" ] || fail "Homepage set without DUVIDAR_PACKAGE_HOMEPAGE"

dpkg-deb -x "$deb" "$work/staged"
if grep -rl --exclude=duvidar 'example\.org' "$work/staged/usr/share"; then
  fail "a placeholder address is installed"
fi
desktop-file-validate "$work/staged/usr/share/applications/org.example.Duvidar.desktop"
appstreamcli validate --no-net "$work/staged/usr/share/metainfo/org.example.Duvidar.metainfo.xml"
# The program and its package tell the same version.
package_version="$(dpkg-deb -f "$deb" Version)"
program_version="$(QT_QPA_PLATFORM=offscreen "$work/staged/usr/bin/duvidar" --version | sed -n '1s/^Duvidar //p')"
[ "${package_version%-*}" = "$program_version" ] \
  || fail "package version $package_version, --version says $program_version"
case "$(file -b "$work/staged/usr/bin/duvidar")" in
  *"not stripped"*) fail "executable not stripped" ;;
esac
# What the first window does not need is loaded at its first use, so only
# Depends names it: linked, it would cost every start-up its loading.
needed="$(readelf -dW "$work/staged/usr/bin/duvidar" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')"
for late in libcurl libSDL2 libmicrohttpd libsqlite3 libidn2; do
  ! grep -q "^$late" <<<"$needed" || fail "the program links $late, which it loads when first needed"
done

status=0
lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || status=$?
grep -v "root privileges is not recommended" "$work/lintian.log" || true
[ "$status" -eq 0 ] || fail "lintian reports errors"
echo "package $(basename "$deb"): contents, desktop entry, metainfo and lintian fine"
