#!/bin/sh
# bench-wasm.sh - how much slower libvorn decodes as WebAssembly (vorn.js
# in headless Chromium, vorn.mjs in Node.js) than natively, on the bundled
# 300 dpi page and the fax pages vorn_bench uses.
#
#   sh scripts/bench-wasm.sh [--runs N] [--reps N]
#
# Builds Release into build/bench-wasm (native code at -O2 as
# scripts/bench.sh does; vorn.js at the wasm build's own level), makes the
# corpus there (samples/page.pbm.gz, and the CCITT test pages 1-8 of
# jbigkit-testdata through jbgtopbm, as bench.sh does), encodes each page
# with the native vorn, then runs three times (--runs) the native timer
# (bench/wasm/native_decode.cpp), Node.js (bench/wasm/run_node.mjs) and
# Chromium (bench/wasm/run_browser.py: the page's thread and a worker
# made from a blob: URL), each the best of --reps rounds per file. Every
# run's figures go to build/bench-wasm/run-N.tsv; the script ends with
# each figure's best over the runs, the ratio wasm / native and the
# spread of the runs, (worst - best) / best.
set -eu
cd "$(dirname "$0")/.."

runs=3
reps=5
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=${2:-}; shift 2 ;;
    --reps) reps=${2:-}; shift 2 ;;
    *) echo "bench-wasm.sh: unknown argument '$1' (--runs N, --reps N)" >&2; exit 2 ;;
  esac
done
for n in "$runs" "$reps"; do
  case $n in
    '' | *[!0-9]* | 0) echo "bench-wasm.sh: --runs and --reps take a count of 1 or more" >&2; exit 2 ;;
  esac
done

# The build's packages, the corpus's (setup-bench.sh), and of the test
# packages (setup-tests.sh) those this needs: emcc, Chromium and its driver.
sh scripts/setup.sh
sh scripts/setup-bench.sh
. scripts/apt-packages.sh
install_missing bench-wasm emscripten chromium chromium-driver python3-selenium

build=build/bench-wasm
corpus=$build/corpus
mkdir -p "$corpus"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DVORN_BUILD_TESTS=OFF \
  -DVORN_BUILD_BENCH=OFF -DVORN_WITH_WEB=ON >/dev/null
start=$(date +%s)
cmake --build "$build" -j 4 --target vorn vorn_wasm vorn_wasm_native_decode
echo "build: $(($(date +%s) - start)) s"
vorn=$build/tools/vorn
if [ ! -s "$build/wasm/vorn.js" ]; then
  echo "bench-wasm.sh: vorn.js was not built (is emcc installed?)" >&2
  exit 1
fi

testdata=/usr/share/jbigkit-testdata
files=
[ -s "$corpus/page-300.pbm" ] || gzip -dc samples/page.pbm.gz > "$corpus/page-300.pbm"
for page in page-300 ccitt1 ccitt2 ccitt3 ccitt4 ccitt5 ccitt6 ccitt7 ccitt8; do
  pbm=$corpus/$page.pbm
  case $page in
    ccitt*) [ -s "$pbm" ] || jbgtopbm "$testdata/$page.jbg" "$pbm" ;;
  esac
  "$vorn" encode -q "$pbm" "$corpus/$page.vorn"
  files="$files $corpus/$page.vorn"
done

run=1
while [ "$run" -le "$runs" ]; do
  echo "== run $run of $runs"
  out=$build/run-$run.tsv
  : > "$out"
  # shellcheck disable=SC2086
  "$build/bench/wasm/vorn_wasm_native_decode" --reps "$reps" $files |
    sed 's/$/\tnative/' >> "$out"
  # shellcheck disable=SC2086
  node bench/wasm/run_node.mjs "$build/wasm/vorn.mjs" --reps "$reps" $files |
    sed 's/$/\tnode/' >> "$out"
  # shellcheck disable=SC2086
  /usr/bin/python3 bench/wasm/run_browser.py "$build/wasm/vorn.js" --reps "$reps" $files |
    sed 's/\tpage$/\tchromium/; s/\tworker$/\tchromium-worker/' >> "$out"
  awk -F '\t' '{ printf "  %-14s %-7s %-16s %9.3f ms\n", substr($1, match($1, /[^\/]*$/)), $2, $5, $3 }' "$out"
  run=$((run + 1))
done

echo "== $runs runs: best ms a decode (the spread of the runs), and wasm / native"
files_tsv=
run=1
while [ "$run" -le "$runs" ]; do
  files_tsv="$files_tsv $build/run-$run.tsv"
  run=$((run + 1))
done
# shellcheck disable=SC2086
awk -F '\t' '
  {
    name = substr($1, match($1, /[^\/]*$/)); sub(/\.vorn$/, "", name)
    key = name SUBSEP $2 SUBSEP $5
    if (!(key in best)) {
      best[key] = worst[key] = $3
      if (!((name, $2) in seen)) { seen[name, $2] = 1; order[++n] = name SUBSEP $2 }
    }
    if ($3 < best[key]) best[key] = $3
    if ($3 > worst[key]) worst[key] = $3
  }
  function cell(key) {
    return sprintf("%9.3f (%4.1f%%)", best[key], 100 * (worst[key] - best[key]) / best[key])
  }
  END {
    printf "%-9s %-6s %17s %17s %17s %17s %7s %7s %7s\n", "file", "format", "native",
      "node", "chromium", "chromium-worker", "node/n", "chr/n", "wrk/n"
    for (i = 1; i <= n; ++i) {
      split(order[i], p, SUBSEP)
      k = p[1] SUBSEP p[2]
      nat = best[k SUBSEP "native"]
      printf "%-9s %-6s %s %s %s %s %7.2f %7.2f %7.2f\n", p[1], p[2],
        cell(k SUBSEP "native"), cell(k SUBSEP "node"), cell(k SUBSEP "chromium"),
        cell(k SUBSEP "chromium-worker"), best[k SUBSEP "node"] / nat,
        best[k SUBSEP "chromium"] / nat, best[k SUBSEP "chromium-worker"] / nat
      for (w = 1; w <= 3; ++w) {
        where = w == 1 ? "node" : w == 2 ? "chromium" : "chromium-worker"
        sum[p[2], where] += best[k SUBSEP where]
      }
      sumNative[p[2]] += nat
      formats[p[2]] = 1
    }
    for (f in formats) {
      printf "%-9s %-6s %17.3f %17.3f %17.3f %17.3f %7.2f %7.2f %7.2f\n", "all", f,
        sumNative[f], sum[f, "node"], sum[f, "chromium"], sum[f, "chromium-worker"],
        sum[f, "node"] / sumNative[f], sum[f, "chromium"] / sumNative[f],
        sum[f, "chromium-worker"] / sumNative[f]
    }
  }' $files_tsv
