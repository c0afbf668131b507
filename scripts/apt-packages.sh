# apt-packages.sh - sourced by the setup scripts: installs the Debian packages
# that are not installed yet, quietly, as root or through sudo.
#
#   install_missing LABEL [--no-install-recommends] PACKAGE...
#
# The package lists are updated only when something has to be installed.

if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi

install_missing() {
  label=$1
  shift
  options=""
  if [ "${1:-}" = "--no-install-recommends" ]; then
    options=$1
    shift
  fi
  missing=""
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
      missing="$missing $p"
    fi
  done
  [ -n "$missing" ] || return 0
  echo "$label: installing$missing"
  $sudo apt-get update -qq
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $options $missing >/dev/null
}
