#!/bin/sh
# bench.sh - builds the benchmark corpus from Debian packages, builds the
# Release benchmark and runs it. Extra arguments go to vorn_bench (e.g.
# --reps 9, or --only ccitt1).
#
# Corpus, made in build/bench/corpus (nothing of it is committed):
#   fax/       the CCITT test pages 1-8 of jbigkit-testdata, via jbgtopbm
#   doc/       samples/page.ms (groff -ms) and groff's meintro.ps, first
#              page, rendered by ghostscript at 300 and 600 dpi
#   other/     jbigkit's grayscale photo, scaled 8 times and dithered with
#              pamditherbw (Floyd-Steinberg); the noise image is made by
#              vorn_bench itself
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup-bench.sh

build=build/bench
corpus=$build/corpus
mkdir -p "$corpus/fax" "$corpus/doc" "$corpus/other"

testdata=/usr/share/jbigkit-testdata
for i in 1 2 3 4 5 6 7 8; do
  out=$corpus/fax/ccitt$i.pbm
  [ -s "$out" ] || jbgtopbm "$testdata/ccitt$i.jbg" "$out"
done

render() {  # source.ps dpi output.pbm
  [ -s "$3" ] || gs -q -dSAFER -dBATCH -dNOPAUSE -dFirstPage=1 -dLastPage=1 \
    -sDEVICE=pbmraw -r"$2" -sOutputFile="$3" "$1"
}
ps=$build/page.ps
[ -s "$ps" ] || groff -ms -Tps samples/page.ms > "$ps"
render "$ps" 300 "$corpus/doc/page-300.pbm"
render "$ps" 600 "$corpus/doc/page-600.pbm"
meintro=/usr/share/doc/groff-base/meintro.ps.gz
if [ -e "$meintro" ]; then
  [ -s "$build/meintro.ps" ] || gzip -dc "$meintro" > "$build/meintro.ps"
  render "$build/meintro.ps" 300 "$corpus/doc/meintro-300.pbm"
  render "$build/meintro.ps" 600 "$corpus/doc/meintro-600.pbm"
fi

photo=$corpus/other/sandra-dither.pbm
[ -s "$photo" ] || pamscale 8 "$testdata/sandra.pgm" | pamditherbw -floyd | pamtopnm > "$photo"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DVORN_BUILD_TESTS=OFF \
  -DVORN_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target vorn_bench
"$build/bench/vorn_bench" --corpus "$corpus" "$@"
