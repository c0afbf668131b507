#!/bin/sh
# setup-bench.sh - what the benchmark (bench/, scripts/bench.sh) needs on
# Debian 12:
#
#   libtiff-dev, libjbig-dev   the CCITT G4 and JBIG1 codecs it compares with
#   jbigkit-bin, jbigkit-testdata
#                              the eight CCITT test pages (jbgtopbm decodes
#                              them) and a grayscale photo to dither
#   ghostscript, groff         render document pages at 300 and 600 dpi
#   netpbm                     dithers the photo (pamditherbw)
#
# Idempotent and quiet when everything is there (see apt-packages.sh).
set -eu

packages="libtiff-dev libjbig-dev jbigkit-bin jbigkit-testdata ghostscript groff netpbm"

. "$(dirname "$0")/apt-packages.sh"
# shellcheck disable=SC2086
install_missing setup-bench --no-install-recommends $packages
