#!/bin/sh
# qt_install_test.sh BUILD_DIR SOURCE_DIR PLUGIN_DIR READ_CHECK VORN
#
# Installs the build into a temporary prefix and checks the Qt plugin
# there: libqvorn.so in PLUGIN_DIR (relative to the prefix) and KDE's
# service file as in integrations/qt. Then a Qt program that does not link
# libvorn (READ_CHECK, qt_read_check.cpp) reads a VORN file without an
# extension through the installed plugin alone, which must find the
# installed libvorn by its run path: the size it reads is what vorn info
# says.
set -eu
build=$1 source=$2 plugin_dir=$3 read_check=$4 vorn=$5

work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-qt-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() {
  echo "qt_install_test: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log" ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }
plugin=$prefix/$plugin_dir/libqvorn.so
[ -f "$plugin" ] || fail "no $plugin_dir/libqvorn.so"
desktop=$prefix/share/kservices5/qimageioplugins/vorn.desktop
cmp -s "$source/integrations/qt/vorn.desktop" "$desktop" ||
  fail "share/kservices5/qimageioplugins/vorn.desktop is not integrations/qt/vorn.desktop"
libvorn=$(ldd "$plugin" | sed -n 's/.*libvorn\.so\.0 => \([^ ]*\).*/\1/p')
[ -n "$libvorn" ] && [ "$(readlink -f "$libvorn")" = "$(readlink -f "$prefix"/lib*/libvorn.so.0)" ] ||
  fail "the installed plugin does not find the installed libvorn ($libvorn)"

cp "$source/samples/short-header.vorn" "$work/page"
size=$("$vorn" info "$work/page" | sed -n 's/^[^:]*: \([0-9]*\) x \([0-9]*\),.*/\1x\2/p')
got=$(QT_PLUGIN_PATH="$prefix/${plugin_dir%/imageformats}" QT_QPA_PLATFORM=offscreen \
  XDG_RUNTIME_DIR="$work" "$read_check" "$work/page") ||
  fail "the installed plugin did not read the sample"
[ "$got" = "vorn $size mono" ] || fail "read '$got', not 'vorn $size mono'"
echo "qt_install_test: ok"
