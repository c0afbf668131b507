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
# Idempotent and quiet when everything is there: adds the architecture once,
# updates the package lists only when something has to be installed, and
# installs only what is missing. Runs apt-get as root, or through sudo.
set -eu

if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

updated=no
update_lists() {
  if [ "$updated" = no ]; then
    $sudo apt-get update -qq
    updated=yes
  fi
}

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "setup-windows: adding the i386 architecture"
  $sudo dpkg --add-architecture i386
  update_lists
fi

packages="g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386"
command -v python3 >/dev/null 2>&1 || packages="$packages python3"

missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing="$missing $p"
  fi
done

if [ -n "$missing" ]; then
  echo "setup-windows: installing$missing"
  update_lists
  # shellcheck disable=SC2086
  $sudo apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi

for tool in i686-w64-mingw32-g++ i686-w64-mingw32-dlltool wine wineserver \
    wineboot python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "setup-windows: $tool is missing after the install" >&2
    exit 1
  fi
done
