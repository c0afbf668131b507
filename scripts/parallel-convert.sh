#!/bin/sh
# parallel-convert.sh - every VORN file below a folder into a G4 TIFF, spread
# with GNU parallel over the job slots of one machine or of many.
#
#   sh scripts/parallel-convert.sh [options] SRC OUT
#
#   -S LOGINS        parallel's --sshlogin list (default ":", this machine,
#                    one job a core); e.g. 4/: or 8/host1,8/host2
#   -j N             jobs per login that gives no count of its own
#   --joblog FILE    parallel's job log (default OUT/.joblog)
#   --resume-failed  run again only the jobs of the log that failed, then any
#                    not yet run: nothing that succeeded is converted twice
#   --sshdelay SECS  wait between starting ssh connections
#   --vorn PROGRAM   the vorn command on every host (default: vorn on PATH)
#
# SRC/a/b/p1.vorn becomes OUT/a/b/p1.tif (the folders made as needed; OUT
# or its parent must exist, and OUT must not be inside SRC) by
# `vorn decode --to tiff`, one job a file. Files are taken below SRC in
# sorted order, skipping names that start with a dot and never entering a
# symbolic link to a folder; the order is the same from run to run, which
# --resume-failed relies on (it matches jobs by their sequence number). A
# file that vorn cannot decode (not a VORN file, damaged data) fails its job:
# vorn's one-line reason goes to stderr, the job log has its non-zero
# exit value, and the others go on. The exit status is parallel's: 0 when
# every job succeeded, else the number of jobs that failed (at most 101).
#
# Remote hosts see the same absolute paths (a shared filesystem mounted at
# the same place on every host: SRC and OUT are made absolute here) and
# have vorn installed; each job runs through ssh on one of them.
set -eu

program=$(basename "$0")
usage() {
  echo "usage: $program [-S LOGINS] [-j N] [--joblog FILE] [--resume-failed]" \
    "[--sshdelay SECS] [--vorn PROGRAM] SRC OUT" >&2
  exit 2
}

logins=":"
jobs=""
joblog=""
resume=""
sshdelay=""
vorn="vorn"
while [ $# -gt 0 ]; do
  case $1 in
  -S | --sshlogin) [ $# -ge 2 ] || usage; logins=$2; shift 2 ;;
  -j | --jobs) [ $# -ge 2 ] || usage; jobs=$2; shift 2 ;;
  --joblog) [ $# -ge 2 ] || usage; joblog=$2; shift 2 ;;
  --resume-failed) resume=--resume-failed; shift ;;
  --sshdelay) [ $# -ge 2 ] || usage; sshdelay=$2; shift 2 ;;
  --vorn) [ $# -ge 2 ] || usage; vorn=$2; shift 2 ;;
  --) shift; break ;;
  -*) echo "$program: unknown option $1" >&2; usage ;;
  *) break ;;
  esac
done
[ $# -eq 2 ] || usage
[ -d "$1" ] || { echo "$program: $1: not a folder" >&2; exit 2; }
case $vorn in
*/*) vorn=$(cd -- "$(dirname -- "$vorn")" && pwd -P)/$(basename -- "$vorn") ;;
esac
src=$(cd -- "$1" && pwd -P)
if [ -d "$2" ]; then
  out=$(cd -- "$2" && pwd -P)
else
  parent=$(dirname -- "$2")
  [ -d "$parent" ] || { echo "$program: $parent: no such folder" >&2; exit 2; }
  out=$(cd -- "$parent" && pwd -P)/$(basename -- "$2")
fi
case $out/ in
"$src"/*)
  # Its outputs would be taken as inputs by the next run, and renumber its jobs.
  echo "$program: $2: the output folder is inside $1" >&2
  exit 2
  ;;
esac
mkdir -p -- "$out"
[ -n "$joblog" ] || joblog=$out/.joblog

# One job: $1 vorn, $2 SRC, $3 OUT, $4 the file's path under SRC. The
# output's name drops the last extension of the file's name, if it has one.
# One line, so that the job log keeps one line a job.
one='name=${4##*/}; case $name in ?*.*) stem=${4%.*} ;; *) stem=$4 ;; esac;'\
' case $4 in */*) mkdir -p -- "$3/${4%/*}" ;; esac;'\
' exec "$1" decode --to tiff "$2/$4" "$3/$stem.tif"'

# -q quotes every argument of the command, the file's path included, for
# the shell that runs the job (and again for ssh): any name is safe.
cd -- "$src"
find . -name '.?*' -prune -o \( -type f -o -type l -xtype f \) -print0 |
  LC_ALL=C sort -z |
  sed -z 's|^\./||' |
  parallel --will-cite -0 -q -S "$logins" ${jobs:+-j "$jobs"} \
    ${sshdelay:+--sshdelay "$sshdelay"} --joblog "$joblog" $resume \
    sh -c "$one" sh "$vorn" "$src" "$out" {}
