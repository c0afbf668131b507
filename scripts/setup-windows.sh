#!/bin/sh
# setup-windows.sh - what the 32-bit Windows build of the filter and its
# wine-run tests need on Debian 12 (the mingw preset):
#
#   g++-mingw-w64-i686       cross compiler for i686 Windows
#   binutils-mingw-w64-i686  its linker, dlltool and objdump
#   wine, wine32             runs the test EXE and the DLLs headless; wine32
#                            is an i386 package, so that architecture is added
#   python3                  reads the DLL's export and import tables in a test
#
# Idempotent and quiet when everything is there: adds the architecture once
# and installs only what is missing (see apt-packages.sh). Runs apt-get as
# root, or through sudo.
set -eu

. "$(dirname "$0")/apt-packages.sh"

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "setup-windows: adding the i386 architecture"
  $sudo dpkg --add-architecture i386
fi

# After a new architecture wine32:i386 is missing, so the lists are updated
# before it is installed.
packages="g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386"
command -v python3 >/dev/null 2>&1 || packages="$packages python3"
# shellcheck disable=SC2086
install_missing setup-windows --no-install-recommends $packages

for tool in i686-w64-mingw32-g++ i686-w64-mingw32-dlltool wine wineserver \
    wineboot python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "setup-windows: $tool is missing after the install" >&2
    exit 1
  fi
done
