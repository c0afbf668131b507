#!/bin/sh
# parallel_recipe_test.sh VORN SCRIPT - scripts/parallel-convert.sh over a
# tree made here: four local job slots (-S 4/:), one damaged file among good
# ones (a name with spaces and quotes, one without an extension, a hidden one
# left alone). Every good file becomes a G4 TIFF with its pixels (read back
# by vorn encode, decoded to PBM, compared with the source's PBM); the
# damaged one fails in the job log; a second run with --resume-failed runs
# only that job again and leaves every converted output as it was.
set -eu

vorn=$1
script=$2
command -v parallel >/dev/null 2>&1 || { echo "GNU parallel not installed"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
src=$work/src
out=$work/out
log=$work/jobs.log
fail() { echo "FAIL: $*" >&2; exit 1; }

# A plain PBM of W x H whose pixel (x, y) is black where (x * A + y * B) % M < K.
pbm() {
  awk -v w="$1" -v h="$2" -v a="$3" -v b="$4" -v m="$5" -v k="$6" 'BEGIN {
    print "P1"; print w, h
    for (y = 0; y < h; y++) {
      line = ""
      for (x = 0; x < w; x++) line = line (((x * a + y * b) % m < k) ? "1 " : "0 ")
      print line
    }
  }'
}

mkdir -p "$src/sub/dir" "$src/deep" "$src/it's \"q\" dir"
good="a.vorn
sub/dir/b.vorn
it's \"q\" dir/p \"1\" it's.vorn
deep/noext"
pbm 300 40 1 1 7 3 >"$work/1.pbm"
pbm 123 77 3 5 11 4 >"$work/2.pbm"
pbm 64 64 1 0 2 1 >"$work/3.pbm"
pbm 9 1000 2 1 5 2 >"$work/4.pbm"
i=1
echo "$good" | while IFS= read -r name; do
  "$vorn" encode --dpi 300 "$work/$i.pbm" "$src/$name"
  i=$((i + 1))
done
# Damaged: a good file cut short inside its coded rows.
"$vorn" encode --dpi 300 "$work/2.pbm" "$work/whole.vorn"
head -c 60 "$work/whole.vorn" >"$src/sub/bad.vorn"
cp "$src/a.vorn" "$src/.hidden.vorn"

tif() {  # OUT's name for a file under SRC
  case ${1##*/} in ?*.*) echo "$out/${1%.*}.tif" ;; *) echo "$out/$1.tif" ;; esac
}
stamp() { stat -c '%i %y' -- "$1"; }

status=0
sh "$script" -S 4/: --vorn "$vorn" --joblog "$log" "$src" "$out" 2>"$work/err" || status=$?
[ "$status" -eq 1 ] || fail "first run: exit $status, not 1 (one job failed)"
grep -q "bad.vorn" "$work/err" || fail "no reason given for the damaged file"

echo "$good" | while IFS= read -r name; do
  t=$(tif "$name")
  [ -f "$t" ] || fail "not converted: $name"
  tiffinfo "$t" 2>/dev/null | grep -q "CCITT Group 4" || fail "not G4: $t"
  "$vorn" encode "$t" "$work/back.vorn"
  "$vorn" decode "$work/back.vorn" "$work/back.pbm"
  "$vorn" decode "$src/$name" "$work/want.pbm"
  cmp -s "$work/back.pbm" "$work/want.pbm" || fail "pixels differ: $name"
  stamp "$t" >>"$work/stamps"
done
[ ! -e "$out/sub/bad.tif" ] || fail "an output for the damaged file"
[ ! -e "$out/.hidden.tif" ] || fail "a hidden file converted"
leftovers=$(find "$out" -name '.*' ! -name . -print)
[ -z "$leftovers" ] || fail "temporary files left: $leftovers"

# Job log: a header, then one line a job (Exitval is column 7); only the
# damaged file's job failed.
[ "$(sed 1d "$log" | wc -l)" -eq 5 ] || fail "first run: $(sed 1d "$log" | wc -l) jobs logged, not 5"
failed=$(awk -F '\t' 'NR > 1 && $7 != 0 { print $1 }' "$log")
[ "$(echo "$failed" | wc -w)" -eq 1 ] || fail "failed jobs: '$failed', not one"
awk -F '\t' -v s="$failed" '$1 == s' "$log" | grep -q "bad.vorn" || fail "the failed job is not bad.vorn"

# Second run: only the failed job again; the converted outputs untouched.
status=0
sh "$script" -S 4/: --vorn "$vorn" --joblog "$log" --resume-failed "$src" "$out" \
  2>"$work/err2" || status=$?
[ "$status" -eq 1 ] || fail "second run: exit $status, not 1"
[ "$(sed 1d "$log" | wc -l)" -eq 6 ] || fail "second run: $(sed 1d "$log" | wc -l) lines logged, not 6"
rerun=$(tail -n 1 "$log" | cut -f 1)
[ "$rerun" = "$failed" ] || fail "second run ran job $rerun, not the failed $failed"
echo "$good" | while IFS= read -r name; do stamp "$(tif "$name")"; done >"$work/stamps2"
cmp -s "$work/stamps" "$work/stamps2" || fail "a converted output was written again"
# An output folder inside the source is refused before anything runs.
status=0
sh "$script" --vorn "$vorn" "$src" "$src/sub/tiff" 2>"$work/err3" || status=$?
[ "$status" -eq 2 ] || fail "output inside the source: exit $status, not 2"
grep -q "inside" "$work/err3" || fail "output inside the source: no reason given"
[ ! -e "$src/sub/tiff" ] || fail "output inside the source: folder made"
echo "parallel recipe: ok"
