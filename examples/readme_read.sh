#!/bin/sh
# readme_read.sh - the twelve-line read of README.md: the fenced C block
# right after the line "<!-- compiled by tests: twelve-line read -->".
#
#   readme_read.sh make README TEMPLATE OUT
#       writes OUT: TEMPLATE with the block's #include lines in place of
#       the line @INCLUDES@ and the rest of it in place of the line @CODE@
#   readme_read.sh check README HEADER
#       the block has at most twelve lines of code (blank lines and
#       #include lines aside), and it is, line for line, the read in the
#       opening comment of HEADER (libvorn/vorn.h)
set -eu
fail() {
  echo "readme_read: $*" >&2
  exit 1
}

# The block of README $1, on standard output.
block() {
  awk -v marker='<!-- compiled by tests: twelve-line read -->' '
    $0 == marker { state = 1; next }
    state == 1 && $0 == "```c" { state = 2; next }
    state == 1 && $0 != "" { exit }
    state == 2 && $0 == "```" { found = 1; exit }
    state == 2 { print }
    END { if (!found) exit 1 }' "$1" ||
    fail "$1: no \`\`\`c block right after the line" \
      "<!-- compiled by tests: twelve-line read -->"
}

# The read in the opening comment of header $1: the lines after the
# paragraph that starts " * The twelve-line read" up to " * Conventions",
# without their " *   " and without trailing blank lines.
header_read() {
  awk '
    /^ \* The twelve-line read/ { state = 1; next }
    state == 1 && $0 == " *" { state = 2; next }
    state == 2 && /^ \* Conventions/ { exit }
    state == 2 && $0 == " *" { blanks++; next }
    state == 2 {
      for (; blanks > 0; blanks--) print ""
      line = $0
      if (sub(/^ \*   /, "", line) != 1) line = "(not code) " $0
      print line
    }' "$1"
}

case ${1:-} in
  make)
    [ $# -eq 4 ] || fail "usage: readme_read.sh make README TEMPLATE OUT"
    code=$(block "$2")
    printf '%s\n' "$code" | awk '
      NR == FNR {
        if ($0 ~ /^#include/) includes = includes $0 "\n"
        else if ($0 == "") { if (body != "") body = body "\n" }
        else body = body "  " $0 "\n"
        next
      }
      $0 == "@INCLUDES@" { printf "%s", includes; next }
      $0 == "@CODE@" { printf "%s", body; next }
      { print }' - "$3" >"$4.tmp"
    mv "$4.tmp" "$4"
    ;;
  check)
    [ $# -eq 3 ] || fail "usage: readme_read.sh check README HEADER"
    code=$(block "$2")
    lines=$(printf '%s\n' "$code" | grep -v -e '^[[:space:]]*$' -e '^#include' |
      wc -l)
    [ "$lines" -le 12 ] || fail "$2: the twelve-line read has $lines lines of code"
    [ "$lines" -ge 1 ] || fail "$2: the twelve-line read has no code"
    in_header=$(header_read "$3")
    [ "$code" = "$in_header" ] || {
      printf '%s\n' "$code" >"${TMPDIR:-/tmp}/readme_read.$$.readme"
      printf '%s\n' "$in_header" >"${TMPDIR:-/tmp}/readme_read.$$.header"
      diff "${TMPDIR:-/tmp}/readme_read.$$.readme" \
        "${TMPDIR:-/tmp}/readme_read.$$.header" >&2 || true
      rm -f "${TMPDIR:-/tmp}/readme_read.$$.readme" \
        "${TMPDIR:-/tmp}/readme_read.$$.header"
      fail "$2 and $3 differ in the twelve-line read (< README, > header)"
    }
    echo "readme_read: $lines lines of code, the same in $2 and $3"
    ;;
  *) fail "usage: readme_read.sh make|check ..." ;;
esac
