#!/bin/sh
# example_test.sh NAME PROGRAM VORN SOURCE_DIR
#
# Runs the example program NAME (read_to_buffer, encode_pbm, stream_rows or
# readme_read, the README's twelve-line read) on the bundled samples and
# checks what it makes against what vorn makes of the same files: the same
# pixels, the same VORN file, the same PBM bytes, and on bad input an exit
# status of 1, one line naming what is wrong, and no output file.
set -eu
name=$1 program=$2 vorn=$3 source=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-example-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() {
  echo "example $name: $*" >&2
  exit 1
}

# Runs vorn quietly; its own messages are shown only when it fails.
run_vorn() {
  "$vorn" "$@" 2>vorn.log || { cat vorn.log >&2; fail "vorn $* failed"; }
}

# The fixtures: the sample page as PBM and as vorn encodes it; the same
# rows stored bottom-up; the page with its palette the other way round
# (entry 0 black, at bytes 20 to 27 of the short header); the page cut
# short inside its coded rows, and the row where vorn finds the damage;
# the two hand-made samples (one row; a long header, stored bottom-up).
gunzip -c "$source/samples/page.pbm.gz" >page.pbm
run_vorn encode page.pbm page.vorn
run_vorn encode --orientation 4 page.pbm up.vorn
cp page.vorn inverse.vorn
printf '\000\000\000\000\377\377\377\000' |
  dd of=inverse.vorn bs=1 seek=20 conv=notrunc 2>/dev/null
head -c 20000 page.vorn >cut.vorn
damaged_row=$("$vorn" info --verify cut.vorn |
  sed -n 's/.*damaged at row \([0-9]*\) of 3508.*/\1/p')
[ -n "$damaged_row" ] || fail "vorn info --verify finds no damage in cut.vorn"
cp "$source/samples/short-header.vorn" "$source/samples/long-header.vorn" .
vorn_files="page.vorn up.vorn inverse.vorn short-header.vorn long-header.vorn"

# same_pixels VORN PGM: the grey image PGM shows what vorn decodes of VORN
# (black where the palette is dark), checked by encoding the PGM again.
same_pixels() {
  run_vorn encode --threshold 128 "$2" again.vorn
  run_vorn decode again.vorn again.pbm
  run_vorn decode "$1" want.pbm
  cmp -s again.pbm want.pbm || fail "$1: the grey pixels differ from vorn's"
}

# expect_failure OUT WANT COMMAND...: exits with 1, prints the single line
# WANT on stderr, and leaves no file OUT.
expect_failure() {
  out=$1 want=$2
  shift 2
  status=0
  "$@" >stdout.log 2>stderr.log || status=$?
  [ "$status" -eq 1 ] || fail "$*: exit status $status, not 1"
  [ "$(cat stderr.log)" = "$want" ] ||
    fail "$*: says '$(cat stderr.log)', not '$want'"
  [ ! -e "$out" ] || fail "$*: left $out behind"
}

# The size and resolution vorn info gives, as read_to_buffer prints them.
info_line() {
  "$vorn" info "$1" | sed -n \
    's/^\(.*\): \([0-9]* x [0-9]*\), 1 bpp, \([0-9]* x [0-9]*\) dpi,.*/\1: \2 pixels, \3 dpi/p'
}

case $name in
  read_to_buffer)
    for f in $vorn_files; do
      out=$("$program" "$f" "$f.pgm") || fail "$f: exit status $?"
      [ "$out" = "$(info_line "$f")" ] ||
        fail "$f: printed '$out', vorn info says '$(info_line "$f")'"
      same_pixels "$f" "$f.pgm"
    done
    expect_failure page.pbm.pgm "read_to_buffer: page.pbm: not a VORN file" \
      "$program" page.pbm page.pbm.pgm
    expect_failure cut.pgm \
      "read_to_buffer: cut.vorn: coded data damaged or cut short" \
      "$program" cut.vorn cut.pgm
    ;;

  readme_read)
    for f in $vorn_files; do
      "$program" "$f" >"$f.pgm" || fail "$f: exit status $?"
      size=$(info_line "$f" | sed 's/^.*: \([0-9]*\) x \([0-9]*\) pixels.*/\1 \2/')
      [ "$(head -n 2 "$f.pgm" | tail -n 1)" = "$size" ] ||
        fail "$f: a PGM of $(head -n 2 "$f.pgm" | tail -n 1), not $size"
      same_pixels "$f" "$f.pgm"
    done
    # An image of no pixels (width 0, 3 rows: a short header alone).
    printf '\121\126\122\111\001\000\000\000\001\000\000\000\003\000' >empty.vorn
    printf '\054\001\054\001\002\000\377\377\377\000\000\000\000\000' >>empty.vorn
    "$program" empty.vorn >empty.pgm || fail "empty.vorn: exit status $?"
    [ "$(cat empty.pgm)" = "$(printf 'P5\n0 3\n255')" ] ||
      fail "empty.vorn: wrote '$(cat empty.pgm)'"
    expect_failure none "readme_read: page.pbm: not a VORN file" \
      "$program" page.pbm
    expect_failure none \
      "readme_read: cut.vorn: coded data damaged or cut short" \
      "$program" cut.vorn
    ;;

  encode_pbm)
    # The page; a row of 65536 pixels (a long header); 10 x 2, with spare
    # bits set, which neither encoder reads.
    run_vorn decode long-header.vorn long.pbm
    printf 'P4\n10 2\n\377\377\000\100' >small.pbm
    run_vorn encode long.pbm long.vorn
    run_vorn encode small.pbm small.vorn
    for p in page long small; do
      "$program" "$p.pbm" "$p.example.vorn" || fail "$p.pbm: exit status $?"
      cmp -s "$p.example.vorn" "$p.vorn" ||
        fail "$p.pbm: the VORN file differs from vorn encode's"
    done
    head -c 100013 page.pbm >short.pbm # the header and 322 rows, 310 bytes each
    expect_failure short.vorn \
      "encode_pbm: short.pbm: ends after 322 of 3508 rows" \
      "$program" short.pbm short.vorn
    expect_failure none.vorn "encode_pbm: page.vorn: not a binary PBM" \
      "$program" page.vorn none.vorn
    # An existing output is not touched when the input is no PBM.
    echo kept >kept.vorn
    expect_failure none "encode_pbm: page.vorn: not a binary PBM" \
      "$program" page.vorn kept.vorn
    [ "$(cat kept.vorn)" = kept ] || fail "kept.vorn was changed"
    ;;

  stream_rows)
    for f in $vorn_files; do
      "$program" <"$f" >"$f.pbm" || fail "$f: exit status $?"
      run_vorn decode "$f" "$f.want.pbm"
      cmp -s "$f.pbm" "$f.want.pbm" || fail "$f: the PBM differs from vorn's"
    done
    # Damaged data: the rows before it, then one line naming the row.
    expect_failure none \
      "stream_rows: row $damaged_row of 3508: coded data damaged or cut short ($damaged_row rows written)" \
      sh -c '"$1" <cut.vorn >cut.pbm' sh "$program"
    "$vorn" decode cut.vorn - >cut.want.pbm 2>/dev/null && fail "vorn decoded cut.vorn"
    cmp -s cut.pbm cut.want.pbm || fail "cut.vorn: the rows differ from vorn's"
    [ "$(wc -c <cut.pbm)" -eq $((13 + damaged_row * 310)) ] ||
      fail "cut.vorn: $(wc -c <cut.pbm) bytes written"
    expect_failure none "stream_rows: not a VORN file" \
      sh -c '"$1" <page.pbm' sh "$program"
    [ ! -s stdout.log ] || fail "page.pbm: wrote to standard output"
    ;;

  *) fail "no such example" ;;
esac
echo "example $name: ok"
