#!/bin/sh
# check_manpages.sh PAGE... - each manual page renders with groff's man
# macros without a single warning or error (-ww: every warning on), and no
# rendered line is wider than 80 columns (text set without filling, as a
# synopsis or an example is, is not broken by groff). Exit status 77 (the
# test is skipped) when groff is not installed.
set -eu
if ! command -v groff >/dev/null 2>&1; then
  echo "check_manpages: groff not found, manual pages not checked"
  exit 77
fi
failed=0
for page in "$@"; do
  warnings=$(groff -man -ww -z -Tutf8 "$page" 2>&1) || warnings="$warnings
groff failed"
  if [ -n "$warnings" ]; then
    printf '%s:\n%s\n' "$page" "$warnings" >&2
    failed=1
  fi
  wide=$(groff -man -Tascii -P-cbou "$page" 2>/dev/null | awk 'length > 80')
  if [ -n "$wide" ]; then
    printf '%s: lines over 80 columns:\n%s\n' "$page" "$wide" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "check_manpages: $# pages render cleanly"
