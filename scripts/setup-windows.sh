#!/bin/sh
# setup-windows.sh - tools for the 32-bit Windows build of the filter and for
# running its tests headless under wine (Debian 12).
#
#   g++-mingw-w64-i686   cross compiler for i686 Windows, with its binutils
#                        (dlltool, objdump) as binutils-mingw-w64-i686
#   wine, wine32         runs the test EXE and the DLLs; wine32 needs the
#                        i386 architecture
#
# Idempotent: installs only what is missing, adds the i386 architecture only
# once, and runs apt-get update only when something has to be installed.
# Must run as root (or with sudo available).
set -eu

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi

export DEBIAN_FRONTEND=noninteractive

updated=no
apt_update() {
  if [ "$updated" = no ]; then
    $SUDO apt-get update -qq
    updated=yes
  fi
}

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "setup-windows: adding the i386 architecture"
  $SUDO dpkg --add-architecture i386
  apt_update
fi

missing=
for pkg in g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386; do
  if ! dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null |
      grep -q '^install ok installed$'; then
    missing="$missing $pkg"
  fi
done

if [ -n "$missing" ]; then
  echo "setup-windows: installing$missing"
  apt_update
  # shellcheck disable=SC2086
  $SUDO apt-get install -y -qq --no-install-recommends $missing
else
  echo "setup-windows: everything present"
fi

# The tools the build and the tests look for.
for tool in i686-w64-mingw32-g++ i686-w64-mingw32-dlltool wine wineserver; do
  if ! command -v "$tool" >/dev/null 2>&1 &&
      ! [ -x "/usr/lib/wine/$tool" ]; then
    echo "setup-windows: $tool not found after install" >&2
    exit 1
  fi
done
