#!/bin/sh
# bench.sh - builds the benchmark corpus from Debian packages, builds the
# Release benchmark and runs it three times (--runs N for another count),
# then gives every summary figure's best and worst over the runs and their
# spread. Other arguments go to vorn_bench (e.g. --reps 9, --only ccitt1,
# --calls 5000).
#
# Corpus, made in build/bench/corpus (nothing of it is committed):
#   fax/       the CCITT test pages 1-8 of jbigkit-testdata, via jbgtopbm
#   doc/       samples/page.ms (groff -ms) and groff's meintro.ps, first
#              page, rendered by ghostscript at 300 and 600 dpi
#   other/     jbigkit's grayscale photo, scaled 8 times and dithered with
#              pamditherbw (Floyd-Steinberg); the noise image is made by
#              vorn_bench itself
#
# Each run's whole output goes to build/bench/run-N.txt and its summary
# figures to build/bench/run-N.tsv (its exit status to run-N.status).
set -eu
cd "$(dirname "$0")/.."

runs=3
left=$#
while [ "$left" -gt 0 ]; do
  arg=$1
  shift
  left=$((left - 1))
  if [ "$arg" = --runs ] && [ "$left" -gt 0 ]; then
    runs=$1
    shift
    left=$((left - 1))
  else
    set -- "$@" "$arg"
  fi
done
case $runs in
  '' | *[!0-9]*) runs=0 ;;
esac
if [ "$runs" -lt 1 ]; then
  echo "bench.sh: --runs needs a count of 1 or more" >&2
  exit 2
fi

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

run=1
while [ "$run" -le "$runs" ]; do
  echo "== run $run of $runs"
  # The output is shown as it comes; the status is kept aside, as a pipe
  # gives only tee's.
  {
    status=0
    "$build/bench/vorn_bench" --corpus "$corpus" \
      --figures "$build/run-$run.tsv" "$@" || status=$?
    echo "$status" > "$build/run-$run.status"
  } | tee "$build/run-$run.txt"
  status=$(cat "$build/run-$run.status")
  if [ "$status" -ne 0 ]; then
    echo "bench.sh: run $run failed (status $status)" >&2
    exit "$status"
  fi
  echo
  run=$((run + 1))
done

# Every figure of the runs: the best (the least microseconds or ns per
# symbol, the most Mpx/s or x) and the worst, and the spread,
# (best - worst) / best.
echo "== $runs runs: each summary figure's best and worst, and the spread"
run=1
files=
while [ "$run" -le "$runs" ]; do
  files="$files $build/run-$run.tsv"
  run=$((run + 1))
done
# shellcheck disable=SC2086
awk -F '\t' '
  !($1 in best) { order[++n] = $1; unit[$1] = $2; best[$1] = worst[$1] = $3; next }
  {
    lower = unit[$1] == "us" || unit[$1] == "ns"
    if (lower ? $3 < best[$1] : $3 > best[$1]) best[$1] = $3
    if (lower ? $3 > worst[$1] : $3 < worst[$1]) worst[$1] = $3
  }
  END {
    printf "%-48s %6s %10s %10s %7s\n", "figure", "unit", "best", "worst", "spread"
    for (i = 1; i <= n; ++i) {
      f = order[i]
      spread = best[f] == 0 ? 0 : (best[f] - worst[f]) / best[f]
      if (spread < 0) spread = -spread
      printf "%-48s %6s %10.3f %10.3f %6.1f%%\n", f, unit[f], best[f], worst[f], 100 * spread
    }
  }' $files
