#!/bin/sh
# The shared library exports exactly the four entry points.
set -eu
lib=$1
got=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWw]$/ {print $3}' | sort | tr '\n' ' ')
want="DllMain fltInfo fltLoad fltSave "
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
