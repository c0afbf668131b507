#!/bin/sh
# install_test.sh BUILD_DIR SOURCE_DIR LIBDIR C_COMPILER "C_FLAGS" "LINK_FLAGS"
#
# Installs the build into a temporary prefix and checks what is there: the
# library with its SONAME and links, the header, the CMake package, the
# pkg-config file, vorn and its man page, and nothing of the test-only
# libraries. Then builds tests/install/consumer.c against the installed
# package twice, with find_package(vornflt) and with pkg-config, and runs
# both (each saves, probes and loads a 3-row image). The compiler and flags
# are the build's, so a 32-bit or sanitizer build gets a matching consumer.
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
    "$prefix/share/man/man1/vorn.1"; do
  [ -e "$f" ] || fail "missing ${f#"$prefix"/}"
done
# The SONAME is the major version, and the development link leads to it.
real=$(readlink -f "$lib/libvornflt.so")
soname=$(readelf -d "$real" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libvornflt.so.0 ] || fail "SONAME is '$soname'"
[ -L "$lib/libvornflt.so.0" ] && [ -L "$lib/libvornflt.so" ] ||
  fail "libvornflt.so and libvornflt.so.0 are not symbolic links"
cmp -s "$source/filter/vornflt.h" "$prefix/include/vornflt.h" ||
  fail "the installed header is not filter/vornflt.h"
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

# The installed vorn finds the installed libvorn and reads what was saved.
info=$("$prefix/bin/vorn" info "$work/pc.vorn") || fail "installed vorn failed"
case $info in
  *": 16 x 3, 1 bpp, 200 x 200 dpi,"*) ;;
  *) fail "installed vorn info says: $info" ;;
esac
ldd "$prefix/bin/vorn" | grep -q "libvorn.so.0 => $prefix" ||
  ldd "$prefix/bin/vorn" | grep -q "libvorn.so.0 => $(cd "$lib" && pwd -P)" ||
  fail "installed vorn does not use the installed libvorn"
echo "install_test: ok"
