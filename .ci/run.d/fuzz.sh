#!/usr/bin/env bash
# Fuzzes loadConfig with libFuzzer (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) for a bounded time, starting from the seed
# corpus in tests/fuzz/corpus. Any crash or failed check fails the step.
# FUZZ_SECONDS sets the time (60 by default).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

seconds=${FUZZ_SECONDS:-60}
out=$root/build-fuzz
mkdir -p "$out/corpus"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -I . \
  tests/fuzz/config_fuzz.cpp setup/config.cpp common/files.cpp common/str80.cpp common/screen.cpp \
  platform/platform.cpp platform/video.cpp -o "$out/config_fuzz"
# PX.DAT is written and replaced in a scratch directory, removed at the end.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# New inputs go into the build's own corpus; the seeds stay as committed.
CONFIG_FUZZ_DIR="$scratch" "$out/config_fuzz" -max_total_time="$seconds" -max_len=9000 -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$out/" "$out/corpus" "$root/tests/fuzz/corpus"
