#!/usr/bin/env bash
# Times moddesc over 1,000 and then 10,000 directories of ten modules each
# (small valid four-channel MOD files), side by side with:
#   - the same run with every sync made free (eatmydata), which is what the
#     syncs of the run cost;
#   - moddesc as it was before its descriptions were synced per batch (the
#     commit before "moddesc syncs once per batch...", or BASE), built in a
#     worktree of the script's own;
#   - reading the same titles with libxmp (build/module_titles).
# Every description is checked after the runs: ten lines, one per module.
#
# Usage: bench/moddesc_sync.sh [BUILD_DIR [BASE]]   (default: build)
# Times with hyperfine when it is installed, else with farm-bench; needs
# eatmydata (sh tools/install-dependencies.sh bench). Everything is made
# under $TMPDIR (or /tmp) and removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
me=bench/moddesc_sync.sh

build=${1:-build}
moddesc=$(realpath "$build/moddesc")
titles=$(realpath "$build/module_titles" 2>/dev/null || true)
[ -x "$moddesc" ] || { echo "$me: no $build/moddesc; build first" >&2; exit 1; }
[ -x "$titles" ] || { echo "$me: no $build/module_titles; cmake --build $build --target module_titles" >&2; exit 1; }
command -v eatmydata >/dev/null || { echo "$me: eatmydata is not installed (sh tools/install-dependencies.sh bench)" >&2; exit 1; }
if command -v hyperfine >/dev/null; then timer=hyperfine
elif command -v farm-bench >/dev/null; then timer=farm-bench
else echo "$me: neither hyperfine nor farm-bench is installed" >&2; exit 1; fi

base=${2:-}
if [ -z "$base" ]; then
  change=$(git log -1 --format=%H --grep='^moddesc syncs once per batch' HEAD)
  [ -n "$change" ] || { echo "$me: give BASE, the commit to compare with" >&2; exit 1; }
  base="$change~1"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/moddesc-sync-bench.XXXXXX")
cleanup() {
  git worktree remove --force "$work/base" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "== building moddesc of $(git rev-parse --short "$base") in $work/base"
git worktree add --detach -q "$work/base" "$base"
cmake -S "$work/base" -B "$work/base/build" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$work/base/build" --target moddesc -j2 >/dev/null
before="$work/base/build/moddesc"

# COUNT directories of ten modules under $work/COUNT: each module a MOD of
# one empty pattern with its own title.
make_tree() {
  python3 bench/module_tree.py "$work/$1" "$1"
}

time_runs() {
  local list=$1
  if [ "$timer" = hyperfine ]; then
    hyperfine --warmup 1 --min-runs 5 -N \
      --command-name moddesc "sh -c 'exec $moddesc \$(cat $list)'" \
      --command-name "moddesc, syncs free" "sh -c 'exec eatmydata $moddesc \$(cat $list)'" \
      --command-name "moddesc before" "sh -c 'exec $before \$(cat $list)'" \
      --command-name libxmp "sh -c 'exec $titles \$(cat $list) >/dev/null'"
    return
  fi
  echo "-- moddesc against the same run with syncs free (eatmydata)"
  farm-bench -n 5 --warmup 1 --timeout 600 --vs "sh -c 'exec eatmydata $moddesc \$(cat $list)'" \
    -- sh -c "exec $moddesc \$(cat $list)"
  echo "-- moddesc against moddesc before"
  farm-bench -n 5 --warmup 1 --timeout 600 --vs "sh -c 'exec $before \$(cat $list)'" \
    -- sh -c "exec $moddesc \$(cat $list)"
  echo "-- moddesc against the titles read with libxmp"
  farm-bench -n 5 --warmup 1 --timeout 600 --vs "sh -c 'exec $titles \$(cat $list) >$work/titles.out'" \
    -- sh -c "exec $moddesc \$(cat $list)"
}

for count in 1000 10000; do
  make_tree "$count"
  list="$work/list$count"
  find "$work/$count" -mindepth 1 -maxdepth 1 -type d | sort >"$list"
  echo "== $count directories of ten modules"
  time_runs "$list"
  # Every description holds a line for each of its ten modules, and
  # nothing else was left beside it.
  bad=$(find "$work/$count" -name FILE_ID.DIZ -exec sh -c '[ "$(wc -l <"$1")" -eq 10 ] || echo "$1"' _ {} \; | head -1)
  [ -z "$bad" ] || { echo "$me: $bad does not hold ten lines" >&2; exit 1; }
  described=$(find "$work/$count" -name FILE_ID.DIZ | wc -l)
  [ "$described" -eq "$count" ] || { echo "$me: $described descriptions for $count directories" >&2; exit 1; }
  left=$(find "$work/$count" -name '*.tmp' | wc -l)
  [ "$left" -eq 0 ] || { echo "$me: $left temporary files left" >&2; exit 1; }
  rm -rf "${work:?}/$count"
done
