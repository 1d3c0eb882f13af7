#!/usr/bin/env bash
# Makes the README's pictures from what a terminal emulator shows of
# pxsetup: docs/title-menu.svg, the title screen with the menu, and
# docs/form-page.svg, the path page. They are drawn from the running
# program, so running this again after a screen has changed brings them up
# to date. The clock in the corner is shown as 12:00:00, so that the files
# change only when a screen does.
#
#   tools/make_pictures.sh
#
# BUILD names the build directory (default build), OUT the directory of the
# pictures (default docs), SCREENSHOT an already built screenshot program.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
out=${OUT:-docs}

cmake -S . -B "$build" >/dev/null
if [ -z "${SCREENSHOT:-}" ]; then
  cmake --build "$build" --target pxsetup screenshot -j"$(nproc)"
  SCREENSHOT=$build/screenshot
else
  cmake --build "$build" --target pxsetup -j"$(nproc)"
fi
pxsetup=$(cd "$build" && pwd)/pxsetup

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The sample configuration (sample/px_dat.txt, written by sample/make_px_dat.sh).
cp sample/PX.DAT "$work/PX.DAT"

mkdir -p "$out"
menu='[6] Exit DI-Zived'
"$SCREENSHOT" -o "$out/title-menu.svg" -C "$work" --clock 12:00:00 \
  --title 'pxsetup: the title screen with the menu' \
  --wait "$menu" "$pxsetup"
"$SCREENSHOT" -o "$out/form-page.svg" -C "$work" --clock 12:00:00 \
  --title 'pxsetup: the path page' \
  --wait "$menu" --key down --key down --key enter --wait 'Path Setup Page' "$pxsetup"
echo "written: $out/title-menu.svg $out/form-page.svg"
