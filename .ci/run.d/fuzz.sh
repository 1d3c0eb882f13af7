#!/usr/bin/env bash
# Fuzzes the readers with libFuzzer (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer), each target for a bounded time, starting
# from its seed corpus in tests/fuzz/corpus/<name>: config (PX.DAT's bytes
# and record), listing (--print and --apply), keys (the terminal's key
# decoder), screen (the screen encoder, read back through a terminal
# emulator), module (moddesc's formats and titles). Every target works in
# memory and checks a property of what it reads; any crash or failed check
# fails the step. FUZZ_SECONDS sets the time of each (30 by default).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

seconds=${FUZZ_SECONDS:-30}
# The targets of tests/fuzz/CMakeLists.txt, in a build of its own with
# clang (the preset fuzz).
out=$root/build-fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"${JOBS:-$(nproc)}"

# The longest input worth trying: PX.DAT's 8,104 bytes (and a few past
# them); a listing of every field; a few key sequences (the terminal holds
# 512 bytes at most); some hundreds of runs of cells on a screen; a
# module's header of 1,084 bytes (and a few past it).
max_len() {
  case $1 in
    config) echo 8200 ;;
    listing) echo 32768 ;;
    keys) echo 128 ;;
    screen) echo 4096 ;;
    module) echo 1100 ;;
  esac
}

for name in config listing keys screen module; do
  echo "-- ${name}_fuzz for ${seconds} s"
  # New inputs go into the build's own corpus; the seeds stay as committed.
  mkdir -p "$out/corpus/$name"
  log=$out/${name}_fuzz.log
  if ! "$out/${name}_fuzz" -max_total_time="$seconds" -max_len="$(max_len "$name")" -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$out/${name}-" "$out/corpus/$name" "$root/tests/fuzz/corpus/$name" \
    >"$log" 2>&1; then
    cat "$log"
    echo "${name}_fuzz failed: the input is in $out/${name}-*" >&2
    exit 1
  fi
  # The runs, and the runs per second.
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' "$log"
done
