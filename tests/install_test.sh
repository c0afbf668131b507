#!/bin/sh
# install_test.sh BUILD_DIR SOURCE_DIR LIBDIR C_COMPILER "C_FLAGS" "LINK_FLAGS"
#
# Installs the build into a temporary prefix and checks what is there: the
# two libraries (libvornflt and libvorn) with their SONAMEs and links, their
# headers, CMake packages and pkg-config files, vorn and the man pages, and
# nothing of the test-only libraries. Then builds the consumers in
# tests/install/ against the installed packages twice, with find_package
# (vornflt, vorn) and with pkg-config, and runs them: consumer.c saves,
# probes and loads a 3-row image through the filter, vorn_consumer.c
# encodes and decodes one through libvorn. The compiler and flags are the
# build's, so a 32-bit or sanitizer build gets matching consumers.
set -eu
build=$1 source=$2 libdir=$3 cc=$4 cflags=$5 ldflags=$6

work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() {
  echo "install_test: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log" ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }

lib=$prefix/$libdir
for f in "$lib/libvornflt.so" "$prefix/include/vornflt.h" \
    "$lib/cmake/vornflt/vornfltConfig.cmake" \
    "$lib/cmake/vornflt/vornfltConfigVersion.cmake" \
    "$lib/pkgconfig/vornflt.pc" "$prefix/bin/vorn" \
    "$prefix/share/man/man1/vorn.1" \
    "$lib/libvorn.so" "$prefix/include/vorn.h" \
    "$lib/cmake/vorn/vornConfig.cmake" \
    "$lib/cmake/vorn/vornConfigVersion.cmake" \
    "$lib/pkgconfig/vorn.pc" "$prefix/share/man/man3/vorn.3"; do
  [ -e "$f" ] || fail "missing ${f#"$prefix"/}"
done
# Each library is NAME.so.0.1.0, its SONAME the major version, and both
# links lead to it: NAME.so.0, the SONAME's, and NAME.so, the development
# link.
for name in libvornflt libvorn; do
  [ -f "$lib/$name.so.0.1.0" ] && [ ! -L "$lib/$name.so.0.1.0" ] ||
    fail "$name.so.0.1.0 is not a file"
  soname=$(readelf -d "$lib/$name.so.0.1.0" |
    sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "$name.so.0" ] || fail "SONAME of $name is '$soname'"
  for link in "$name.so.0" "$name.so"; do
    [ -L "$lib/$link" ] &&
      [ "$(readlink -f "$lib/$link")" = "$(readlink -f "$lib/$name.so.0.1.0")" ] ||
      fail "$link is not a symbolic link to $name.so.0.1.0"
  done
done
cmp -s "$source/filter/vornflt.h" "$prefix/include/vornflt.h" ||
  fail "the installed header is not filter/vornflt.h"
cmp -s "$source/libvorn/vorn.h" "$prefix/include/vorn.h" ||
  fail "the installed vorn.h is not libvorn/vorn.h"
cmp -s "$source/libvorn/vorn.3" "$prefix/share/man/man3/vorn.3" ||
  fail "the installed vorn.3 is not libvorn/vorn.3"
# Only the shared library: the codec's and hosts' static libraries stay out.
extra=$(find "$prefix" -name '*.a' -o -name '*vorn_*')
[ -z "$extra" ] || fail "test-only files installed: $extra"

# Consumer 1: CMake's find_package.
cmake -S "$source/tests/install" -B "$work/cmake-build" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; fail "configuring the consumer failed"; }
cmake --build "$work/cmake-build" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log" >&2; fail "building the CMake consumer failed"; }
out=$("$work/cmake-build/consumer" "$work/cmake.vorn") ||
  fail "the CMake consumer failed"
[ "$out" = ok ] || fail "the CMake consumer printed '$out'"
out=$("$work/cmake-build/vorn_consumer" "$work/cmake-api.vorn") ||
  fail "the CMake consumer of libvorn failed"
[ "$out" = ok ] || fail "the CMake consumer of libvorn printed '$out'"

# Consumer 2: pkg-config, from the .pc file's own place.
export PKG_CONFIG_PATH="$lib/pkgconfig"
pcflags=$(pkg-config --cflags vornflt)
pclibs=$(pkg-config --libs vornflt)
pclibdir=$(pkg-config --variable=libdir vornflt)
[ "$(cd "$pclibdir" && pwd -P)" = "$(cd "$lib" && pwd -P)" ] ||
  fail "pkg-config's libdir is $pclibdir"
# shellcheck disable=SC2086
"$cc" $cflags -Wall -Wextra -Werror $pcflags "$source/tests/install/consumer.c" \
  -o "$work/pc-consumer" $ldflags $pclibs -Wl,-rpath,"$pclibdir" ||
  fail "building the pkg-config consumer failed"
out=$("$work/pc-consumer" "$work/pc.vorn") || fail "the pkg-config consumer failed"
[ "$out" = ok ] || fail "the pkg-config consumer printed '$out'"

pcflags=$(pkg-config --cflags vorn)
pclibs=$(pkg-config --libs vorn)
pclibdir=$(pkg-config --variable=libdir vorn)
[ "$(cd "$pclibdir" && pwd -P)" = "$(cd "$lib" && pwd -P)" ] ||
  fail "pkg-config's libdir of vorn is $pclibdir"
# shellcheck disable=SC2086
"$cc" $cflags -Wall -Wextra -Werror $pcflags \
  "$source/tests/install/vorn_consumer.c" -o "$work/pc-vorn-consumer" \
  $ldflags $pclibs -Wl,-rpath,"$pclibdir" ||
  fail "building the pkg-config consumer of libvorn failed"
out=$("$work/pc-vorn-consumer" "$work/pc-api.vorn") ||
  fail "the pkg-config consumer of libvorn failed"
[ "$out" = ok ] || fail "the pkg-config consumer of libvorn printed '$out'"
used=$(ldd "$work/pc-vorn-consumer" |
  sed -n 's/^[[:space:]]*libvorn\.so\.0 => \([^ ]*\) .*/\1/p')
[ -n "$used" ] && [ "$(readlink -f "$used")" = "$(readlink -f "$lib/libvorn.so.0")" ] ||
  fail "the consumer of libvorn uses '$used', not the installed library"

# The installed vorn finds the installed library and reads what was saved.
info=$("$prefix/bin/vorn" info "$work/pc.vorn") || fail "installed vorn failed"
case $info in
  *": 16 x 3, 1 bpp, 200 x 200 dpi,"*) ;;
  *) fail "installed vorn info says: $info" ;;
esac
# And what libvorn wrote is the same file as what the filter wrote.
cmp -s "$work/pc.vorn" "$work/pc-api.vorn" ||
  fail "libvorn and the filter wrote the same image differently"
ldd "$prefix/bin/vorn" | grep -q "libvorn.so.0 => $prefix" ||
  ldd "$prefix/bin/vorn" | grep -q "libvorn.so.0 => $(cd "$lib" && pwd -P)" ||
  fail "installed vorn does not use the installed libvorn"
# The viewer page, when the build made it, and vorn view finds it there.
if [ -f "$build/web/vorn-viewer.html" ]; then
  cmp -s "$build/web/vorn-viewer.html" "$prefix/share/vorn/vorn-viewer.html" ||
    fail "share/vorn/vorn-viewer.html is not the built page"
  mkdir "$work/view"
  page=$(env -u VORN_VIEWER_PAGE TMPDIR="$work/view" \
    "$prefix/bin/vorn" view --print "$work/pc.vorn") || fail "installed vorn view failed"
  grep -q 'id="vorn-preload"' "$page" || fail "vorn view's page $page carries no files"
fi
echo "install_test: ok"
