#!/usr/bin/env bash
# Fuzzes PX.DAT's reader in memory with libFuzzer (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) for a bounded time, starting from the seed
# corpus in tests/fuzz/corpus/config. Any crash or failed check fails the step.
# FUZZ_SECONDS sets the time (60 by default).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

seconds=${FUZZ_SECONDS:-60}
# The target of tests/fuzz/CMakeLists.txt, in a build of its own with clang
# (the preset fuzz).
out=$root/build-fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"${JOBS:-$(nproc)}"
mkdir -p "$out/corpus/config"
# New inputs go into the build's own corpus; the seeds stay as committed.
"$out/config_fuzz" -max_total_time="$seconds" -max_len=9000 -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$out/" "$out/corpus/config" "$root/tests/fuzz/corpus/config"
