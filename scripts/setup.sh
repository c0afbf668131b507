#!/bin/sh
# Installs what the build and the tests need on Debian 12 and is quiet when
# everything is there already. Runs apt-get as root, or through sudo.
set -eu

packages="cmake ninja-build g++ g++-multilib googletest pkg-config file time clang libclang-rt-14-dev libpng-dev libtiff-dev"

here=$(dirname "$0")
. "$here/apt-packages.sh"
# shellcheck disable=SC2086
install_missing setup $packages

# Optional parts bring their own packages.
for extra in "$here"/setup-*.sh; do
  [ -e "$extra" ] || continue
  sh "$extra"
done
