#!/bin/sh
# The main job: set up, build, and run vorn on the bundled samples.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default
vorn=build/default/tools/vorn

echo "== vorn info on the bundled samples"
"$vorn" info samples/*.vorn
