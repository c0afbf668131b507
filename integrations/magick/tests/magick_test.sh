#!/bin/sh
# magick_test.sh HOST PROGRAM VORN FIXTURES CONFIG
#
# VORN files through ImageMagick 6 (HOST im, PROGRAM its convert) or
# GraphicsMagick (HOST gm, PROGRAM gm) with the delegate configuration in
# the folder CONFIG (MAGICK_CONFIGURE_PATH), whose commands run VORN.
# FIXTURES is magick_fixtures: it makes the VORN files and decodes them
# with libvorn, and every picture the host makes is held against those
# pixels.
#
#  - reading: NAME.vorn -> PNG, pixels and resolution (read back by vorn);
#  - writing: a PNG the host makes of libvorn's pixels, at the file's
#    resolution -> VORN, decoded by libvorn;
#  - a name without .vorn: told by content (ImageMagick), or by the vorn:
#    prefix (GraphicsMagick, which tells formats by name only);
#  - names holding quotes, $(...), backquotes and ; run nothing;
#  - damaged or hostile files, and images of more than two colours or
#    with transparency, fail and leave no output.
set -eu
host=$1 program=$2 vorn=$3 fixtures=$4 config=$5

work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-magick-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
# Debian's policy.xml holds ImageMagick to 16384 pixels a side, under the
# widths that need a long header; this run's own policy, first on the
# path, raises that for the test alone.
mkdir "$work/policy"
printf '%s\n' '<policymap>' \
  '  <policy domain="resource" name="width" value="128KP"/>' \
  '</policymap>' >"$work/policy/policy.xml"
export MAGICK_CONFIGURE_PATH="$work/policy:$config"
failures=0
fail() {
  echo "magick_test ($host): $*" >&2
  failures=$((failures + 1))
}
convert_() {
  if [ "$host" = gm ]; then "$program" convert "$@"; else "$program" "$@"; fi
}
# "X x Y dpi" as vorn reads it from an image file's own resolution.
dpi_of() {
  "$vorn" encode -q --to vorn -- "$1" "$work/dpi.vorn" &&
    "$vorn" info -- "$work/dpi.vorn" | sed -n 's/.* \([0-9]* x [0-9]* dpi\).*/\1/p'
}

mkdir "$work/in" "$work/out"
"$fixtures" make "$work/in" >"$work/cases"
[ -s "$work/cases" ] || { echo "magick_test: no fixtures" >&2; exit 1; }

while read -r name xdpi ydpi; do
  in=$work/in/$name out=$work/out/$name
  # Reading.
  if convert_ "$in.vorn" "$out.png" &&
    convert_ "$out.png" -depth 8 "ppm:$out.read.ppm"; then
    "$fixtures" same "$in.ppm" "$out.read.ppm" ||
      fail "$name: the PNG made of $name.vorn is not what libvorn decodes"
    got=$(dpi_of "$out.png")
    [ "$got" = "$xdpi x $ydpi dpi" ] ||
      fail "$name: read at '$got', not $xdpi x $ydpi dpi"
  else
    fail "$name: reading $name.vorn failed"
  fi
  # Writing, from a PNG the host makes of the same pixels.
  if convert_ "$in.ppm" -density "${xdpi}x$ydpi" -units PixelsPerInch \
    "$out.source.png" && convert_ "$out.source.png" "$out.vorn"; then
    "$fixtures" ppm "$out.vorn" "$out.written.ppm" &&
      "$fixtures" same "$in.ppm" "$out.written.ppm" ||
      fail "$name: the VORN file written is not the image"
    "$vorn" info -- "$out.vorn" | grep -q " $xdpi x $ydpi dpi," ||
      fail "$name: written at another resolution: $("$vorn" info -- "$out.vorn")"
  else
    fail "$name: writing $name.vorn failed"
  fi
done <"$work/cases"

# A name without .vorn.
cp "$work/in/palette_coloured.vorn" "$work/page"
if [ "$host" = im ]; then
  convert_ "$work/page" "$work/page.png" || fail "no extension: not read by content"
else
  convert_ "vorn:$work/page" "$work/page.png" || fail "vorn:FILE not read"
fi
if [ -f "$work/page.png" ]; then
  convert_ "$work/page.png" -depth 8 "ppm:$work/page.ppm" &&
    "$fixtures" same "$work/in/palette_coloured.ppm" "$work/page.ppm" ||
    fail "no extension: other pixels"
fi
convert_ "$work/in/plain.ppm" "vorn:$work/written" &&
  "$vorn" info -- "$work/written" >/dev/null ||
  fail "vorn:OUT did not write a VORN file"

# File names that would run commands if a shell ever saw them.
# (Such a command would run in $work, the current folder.)
odd="$work/it's \"a\" \$(touch ran1) \`touch ran2\`; x"
mkdir "$odd"
cp "$work/in/plain.vorn" "$odd/p'\$(touch ran3)\";.vorn"
convert_ "$odd/p'\$(touch ran3)\";.vorn" "$odd/o'\`touch ran4\`.png" ||
  fail "reading a file of an odd name failed"
convert_ "$odd/o'\`touch ran4\`.png" "$odd/b\"\$(touch ran5);'.vorn" ||
  fail "writing a file of an odd name failed"
[ -f "$odd/b\"\$(touch ran5);'.vorn" ] || fail "no output under the odd name"
for n in 1 2 3 4 5; do
  [ ! -e "$work/ran$n" ] || fail "a file name ran a command ($n)"
done

# Failures: an error, and no output.
refused() {
  what=$1
  shift
  if convert_ "$@" 2>"$work/stderr"; then
    fail "$what: succeeded"
  fi
  last=$(eval "echo \${$#}")
  [ ! -e "${last#*:}" ] || fail "$what: left $(basename "$last")"
  grep -q . "$work/stderr" || fail "$what: no message"
}
head -c 60 "$work/in/bottom_up.vorn" >"$work/cut.vorn"
refused "a cut file" "$work/cut.vorn" "$work/cut.png"
# 65535 x 65535 in a short header, over the default pixel limit.
cp "$work/in/plain.vorn" "$work/huge.vorn"
printf '\377\377\377\377' | dd of="$work/huge.vorn" bs=1 seek=10 conv=notrunc 2>/dev/null
refused "a forged size" "$work/huge.vorn" "$work/huge.png"
grep -q "limit" "$work/stderr" || fail "a forged size: $(cat "$work/stderr")"
convert_ -size 16x4 gradient: "$work/ramp.png"
refused "a grey ramp" "$work/ramp.png" "$work/ramp.vorn"
convert_ -size 10x10 xc:none -fill black -draw "rectangle 2,2 5,5" "$work/alpha.png"
refused "transparency" "$work/alpha.png" "$work/alpha.vorn"

[ "$failures" -eq 0 ] || exit 1
echo "magick_test ($host): ok"
