#!/bin/sh
# magick_install_test.sh BUILD_DIR CONVERT FIXTURES
#
# Installs the build into a temporary prefix and runs magick_test.sh with
# ImageMagick's CONVERT on the installed configuration
# (PREFIX/share/vorn/magick), whose commands must name the installed vorn.
set -eu
build=$1 convert=$2 fixtures=$3
here=$(dirname "$0")

work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-magick-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() {
  echo "magick_install_test: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log" ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }
config=$prefix/share/vorn/magick
for f in delegates.xml magic.xml delegates.mgk; do
  [ -f "$config/$f" ] || fail "no share/vorn/magick/$f"
done
for f in delegates.xml delegates.mgk; do
  grep -q "\"$prefix/bin/vorn\" decode" "$config/$f" ||
    fail "share/vorn/magick/$f does not run the installed vorn"
done
grep -q "$build" "$config/delegates.xml" "$config/delegates.mgk" &&
  fail "the installed configuration names the build tree"
sh "$here/magick_test.sh" im "$convert" "$prefix/bin/vorn" "$fixtures" "$config"
