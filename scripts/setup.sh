#!/bin/sh
# Installs what the build needs on Debian 12 (the main job's share: the
# default preset builds the library, vorn with PNG, TIFF and PDF (qpdf),
# and the test suite) and is quiet when everything is there already. The tests add their
# own packages (setup-tests.sh), the benchmark its own (setup-bench.sh).
# Runs apt-get as root, or through sudo.
set -eu

packages="cmake ninja-build g++ googletest pkg-config libpng-dev libtiff-dev libqpdf-dev"

. "$(dirname "$0")/apt-packages.sh"
# shellcheck disable=SC2086
install_missing setup $packages
