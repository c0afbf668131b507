#!/bin/sh
# wine_fixture.sh start|stop WINESERVER WINEBOOT LOG
#
# start: a persistent wineserver for $WINEPREFIX, and the prefix initialised
#        (made on first use); stop: that server and every wine process of the
#        prefix ended. All output goes to LOG: processes that wine leaves in
#        the background inherit it, and must not hold the caller's pipes.
set -eu
action=$1
wineserver=$2
wineboot=$3
log=$4
: "${WINEPREFIX:?WINEPREFIX must be set}"
export WINEPREFIX

case $action in
start)
  echo "== $(date '+%F %T') start, prefix $WINEPREFIX" >>"$log"
  mkdir -p "$WINEPREFIX"
  # Already running (a run that was cut short) is fine.
  "$wineserver" -p </dev/null >>"$log" 2>&1 || true
  if ! "$wineboot" -i </dev/null >>"$log" 2>&1; then
    echo "wineboot failed; see $log" >&2
    exit 1
  fi
  test -d "$WINEPREFIX/drive_c/windows/system32" || {
    echo "no wine prefix at $WINEPREFIX; see $log" >&2
    exit 1
  }
  echo "wine prefix ready: $WINEPREFIX"
  ;;
stop)
  echo "== $(date '+%F %T') stop" >>"$log"
  "$wineserver" -k </dev/null >>"$log" 2>&1 || true
  "$wineserver" -w </dev/null >>"$log" 2>&1 || true
  echo "wineserver stopped"
  ;;
*)
  echo "usage: $0 start|stop WINESERVER WINEBOOT LOG" >&2
  exit 2
  ;;
esac
