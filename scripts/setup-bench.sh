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
# Idempotent and quiet when everything is there; updates the package lists
# only when something has to be installed. Runs apt-get as root, or through
# sudo.
set -eu

packages="libtiff-dev libjbig-dev jbigkit-bin jbigkit-testdata ghostscript groff netpbm"

missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing="$missing $p"
  fi
done

if [ -n "$missing" ]; then
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  echo "setup-bench: installing$missing"
  $sudo apt-get update -qq
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi
