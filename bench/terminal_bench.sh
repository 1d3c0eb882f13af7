#!/usr/bin/env bash
# Benchmark of the real terminal: idle processor use at a prompt, clock
# lateness, keystroke-to-screen time, and the writes of one full page.
# Usage: bench/terminal_bench.sh [build directory, default build]
# The build directory is one with the tests (BUILD_TESTING, the default):
# terminal_bench and termprobe are built there first.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
cmake --build "$build" --target terminal_bench termprobe
"$build/terminal_bench" "$build/termprobe"
