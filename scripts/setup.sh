#!/bin/sh
# Installs what the build and the tests need on Debian 12 and is quiet when
# everything is there already. Runs apt-get as root, or through sudo.
set -eu

packages="cmake ninja-build g++ g++-multilib googletest pkg-config file time clang libclang-rt-14-dev libpng-dev libtiff-dev"

missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing="$missing $p"
  fi
done

if [ -n "$missing" ]; then
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  echo "setup: installing$missing"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing >/dev/null
fi

# Optional parts bring their own packages.
here=$(dirname "$0")
for extra in "$here"/setup-*.sh; do
  [ -e "$extra" ] || continue
  sh "$extra"
done
