#!/bin/sh
# Every test: set up, then build and run the suite as 64-bit, as 32-bit and
# under AddressSanitizer + UndefinedBehaviorSanitizer, the 32-bit Windows
# filter DLL cross-built and run under wine, the suite under ThreadSanitizer,
# and the fuzz targets (clang's libFuzzer) each fuzzed for 30 s.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
sh scripts/setup-tests.sh
jobs=$(nproc 2>/dev/null || echo 2)

run_preset() {
  echo "== preset $1"
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
  ctest --preset "$1" -j "$jobs"
}

for preset in default m32 asan mingw tsan fuzz; do
  run_preset "$preset"
done
echo "== all tests passed"
