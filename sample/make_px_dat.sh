#!/bin/sh
# Writes the sample PX.DAT of this directory from its table, px_dat.txt,
# with tools/make_px_dat (built first in the build directory given, default
# build). Run it from anywhere: sample/make_px_dat.sh [BUILD_DIR]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target make_px_dat
"$build/make_px_dat" "$root/sample/px_dat.txt" "$root/sample/PX.DAT"
