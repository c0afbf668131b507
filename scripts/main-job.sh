#!/bin/sh
# The main job: set up, build, and round-trip the bundled sample page (a
# typeset 300 dpi letter page) through vorn: encode it, describe the result,
# decode it back and check that it is the same image, byte for byte.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
build=build/default
cmake --preset default >/dev/null
mkdir -p "$build"
if ! cmake --build --preset default >"$build/main-job-build.log" 2>&1; then
  cat "$build/main-job-build.log" >&2
  exit 1
fi
top=$(pwd)
vorn=$top/$build/tools/vorn
work=$build/main-job
rm -rf "$work"
mkdir -p "$work"

gunzip -c samples/page.pbm.gz >"$work/page.pbm"
dims=$(head -c 64 "$work/page.pbm" | sed -n 2p)

cd "$work"
echo "== vorn encode page.pbm page.vorn  ($dims, from samples/page.pbm.gz)"
"$vorn" encode page.pbm page.vorn
echo "== vorn info page.vorn"
"$vorn" info page.vorn
echo "== vorn decode page.vorn page.decoded.pbm"
"$vorn" decode page.vorn page.decoded.pbm
if cmp page.pbm page.decoded.pbm; then
  echo "identical: cmp finds no difference"
else
  echo "main job: the decoded page differs from the page encoded" >&2
  exit 1
fi

pbm_size=$(wc -c <page.pbm)
vorn_size=$(wc -c <page.vorn)
echo "== sizes"
awk -v pbm="$pbm_size" -v vorn="$vorn_size" 'BEGIN {
  printf "page.pbm   %9d bytes\n", pbm
  printf "page.vorn  %9d bytes  (%.1f : 1)\n", vorn, pbm / vorn
}'

cd "$top"
echo "== vorn info on the hand-made samples"
"$vorn" info samples/*.vorn
