#!/bin/sh
# check_man_functions.sh HEADER PAGE - the manual page PAGE (libvorn/vorn.3)
# has every function that HEADER (libvorn/vorn.h) declares with VORN_API in
# its SYNOPSIS, and names it again in the text after it, so that a function
# added to the header without a word in the manual fails.
set -eu
header=$1 page=$2
names=$(sed -n 's/^VORN_API[^(]*[ *]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' "$header")
[ -n "$names" ] || { echo "no VORN_API function found in $header" >&2; exit 1; }
synopsis=$(sed -n '/^\.SH SYNOPSIS/,/^\.SH DESCRIPTION/p' "$page")
text=$(sed -n '/^\.SH DESCRIPTION/,$p' "$page")
missing=""
count=0
for name in $names; do
  count=$((count + 1))
  printf '%s\n' "$synopsis" | grep -q "[ *]$name(" ||
    missing="$missing $name (synopsis)"
  printf '%s\n' "$text" | grep -q "\\<$name\\>" ||
    missing="$missing $name (description)"
done
if [ -n "$missing" ]; then
  echo "$page lacks:$missing" >&2
  exit 1
fi
echo "check_man_functions: all $count functions of $header in $page"
