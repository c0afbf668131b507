#!/bin/sh
# run_fuzzer.sh FUZZER WORKDIR SECONDS CORPUS... - a bounded libFuzzer run.
#
# New inputs go to WORKDIR/corpus, never into the committed corpora, which
# are only read; a crash, leak or timeout is written to WORKDIR/artifacts/
# and fails the run. An input that takes longer than 10 s counts as a hang.
set -eu
fuzzer=$1 work=$2 seconds=$3
shift 3
mkdir -p "$work/corpus" "$work/artifacts"
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
  "$work/corpus" "$@"
