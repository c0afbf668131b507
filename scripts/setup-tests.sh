#!/bin/sh
# setup-tests.sh - what every test needs on Debian 12 beyond the build
# (setup.sh):
#
#   g++-multilib              the 32-bit preset (m32)
#   clang, libclang-rt-14-dev the fuzz preset (libFuzzer) and its sanitizers
#   python3                   checks vorn info's JSON with a real parser
#   file, time                inspect and time the built artefacts
#   groff-base                renders the manual pages to check them
#   qtbase5-dev               builds the Qt image plugin (integrations/qt)
#   imagemagick               runs the delegate files (integrations/magick)
#   graphicsmagick            runs them through gm convert
#
# and then the Windows build and its wine-run tests (setup-windows.sh).
# Idempotent and quiet when everything is there (see apt-packages.sh).
set -eu

here=$(dirname "$0")
packages="g++-multilib clang libclang-rt-14-dev python3 file time groff-base qtbase5-dev imagemagick graphicsmagick"

. "$here/apt-packages.sh"
# shellcheck disable=SC2086
install_missing setup-tests $packages
sh "$here/setup-windows.sh"
