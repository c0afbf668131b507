#!/bin/sh
# check_exports.sh LIB [HEADER]
#
# Without HEADER: LIB (the filter library) exports exactly the four entry
# points. With HEADER (libvorn/vorn.h): LIB exports exactly the functions
# HEADER declares with VORN_API, each named vorn_*, and nothing else.
set -eu
lib=$1
header=${2:-}
# Names without their symbol version (libvorn's are vorn_...@@VORN_0).
got=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWw]$/ {sub(/@.*/, "", $3); print $3}' |
  sort | tr '\n' ' ')
if [ -z "$header" ]; then
  want="DllMain fltInfo fltLoad fltSave "
else
  want=$(sed -n 's/^VORN_API[^(]*[ *]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' "$header" |
    sort | tr '\n' ' ')
  case " $want" in
    "  ") echo "no VORN_API function found in $header" >&2; exit 1 ;;
  esac
  for name in $want; do
    case $name in
      vorn_*) ;;
      *) echo "$header declares $name, not a vorn_ name" >&2; exit 1 ;;
    esac
  done
fi
if [ "$got" != "$want" ]; then
  echo "exports of $lib: '$got', expected '$want'" >&2
  exit 1
fi
other=$(nm -D --defined-only "$lib" | awk '$2 !~ /^[TtWwA]$/ {print $3}')
if [ -n "$other" ]; then
  echo "unexpected exported symbols: $other" >&2
  exit 1
fi
echo "exports: $got"
