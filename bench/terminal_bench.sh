#!/usr/bin/env bash
# Benchmark of the real terminal: idle processor use at a prompt, clock
# lateness, keystroke-to-screen time, and the writes of one full page.
# Usage: bench/terminal_bench.sh [build directory, default build]
# The build directory must hold termprobe (cmake --build <dir> --target termprobe).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
[ -x "$build/termprobe" ] || cmake --build "$build" --target termprobe
g++ -std=c++20 -O2 -Wall -Wextra -I"$root" -I"$root/tests" -DPX_BUILD_DIR="\"$build\"" \
    "$root/bench/terminal_bench.cpp" "$root/tests/e2e/pty_harness.cpp" "$root/platform/cp437.cpp" \
    $(pkg-config --cflags --libs vterm) -lutil -o "$build/terminal_bench"
"$build/terminal_bench" "$build/termprobe"
