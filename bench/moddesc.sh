#!/usr/bin/env bash
# Times moddesc over a directory of 100,000 files, first with no module
# among them, then with ten, side by side with the find(1) that lists the
# same modules:
#   find DIR -maxdepth 1 -type f \( -iname '*.mod' -o -iname '*.s3m' \)
# Target: moddesc takes at most 1.2 times as long as that find.
# Then over 1,000 directories of ten small MOD files each: the system calls
# a directory costs (strace -c -f, target at most 60), and the time side by
# side with module_titles (bench/module_titles.cpp), which reads the same
# titles with libxmp and writes nothing (target at most 0.35 times its
# time).
#
# Usage: bench/moddesc.sh [BUILD_DIR]   (default: build)
# Needs hyperfine and strace (sh tools/install-dependencies.sh bench), and
# module_titles built (cmake --build BUILD_DIR --target module_titles). The
# directories are made under $TMPDIR (or /tmp) and removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
moddesc=$(realpath "$build/moddesc")
[ -x "$moddesc" ] || { echo "bench/moddesc.sh: no $build/moddesc; build first" >&2; exit 1; }
titles=$(realpath "$build/module_titles" 2>/dev/null || true)
[ -x "$titles" ] || { echo "bench/moddesc.sh: no $build/module_titles; cmake --build $build --target module_titles" >&2; exit 1; }
command -v strace >/dev/null || { echo "bench/moddesc.sh: strace is not installed" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "bench/moddesc.sh: hyperfine is not installed (sh tools/install-dependencies.sh bench)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/moddesc-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# 100,000 ordinary files whose names match neither pattern.
make_files() {
  mkdir -p "$1"
  (cd "$1" && seq -f 'upload%06g.zip' 1 100000 | xargs touch)
}

none="$work/none"
ten="$work/ten"
make_files "$none"
make_files "$ten"
for i in $(seq 1 5); do
  printf 'Module number %d\r' "$i" >"$ten/song$i.mod"
  printf 'Scream tracker %d\0' "$i" >"$ten/tune$i.S3M"
done

for dir in "$none" "$ten"; do
  found=$(find "$dir" -maxdepth 1 -type f \( -iname '*.mod' -o -iname '*.s3m' \) | wc -l)
  echo "== $(basename "$dir"): $(find "$dir" -maxdepth 1 -type f | wc -l) files, $found modules"
  hyperfine --warmup 5 --min-runs 30 -N \
    --command-name find "find $dir -maxdepth 1 -type f ( -iname *.mod -o -iname *.s3m )" \
    --command-name moddesc "$moddesc $dir"
  # Both saw the same modules: one line of FILE_ID.DIZ for each.
  lines=0
  [ -e "$dir/FILE_ID.DIZ" ] && lines=$(wc -l <"$dir/FILE_ID.DIZ")
  if [ "$lines" -ne "$found" ]; then
    echo "bench/moddesc.sh: moddesc wrote $lines lines for $found modules" >&2
    exit 1
  fi
done

# 1,000 directories of ten modules: each a MOD of one empty pattern with a
# title of its own. They are made in memory (/dev/shm) where there is one,
# so that the times are those of the work and not of the disk: on a disk,
# the syncs of each batch and the renames over old descriptions (which
# ext4 writes out at once) take most of the time, for moddesc alone.
titles_work="$work"
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  titles_work=$(mktemp -d /dev/shm/moddesc-bench.XXXXXX)
  trap 'rm -rf "$work" "$titles_work"' EXIT
fi
tree="$titles_work/tree"
python3 bench/module_tree.py "$tree" 1000
list="$work/list"
find "$tree" -mindepth 1 -maxdepth 1 -type d | sort >"$list"
count=$(wc -l <"$list")

# The system calls of a run (strace -c -f): the last line of its table is
# "100.00 SECONDS USECS/CALL CALLS [ERRORS] total".
count_calls() {
  strace -c -f -o "$work/strace" sh -c "exec $moddesc \$(cat $list)"
  calls=$(awk '$NF == "total" {print $4}' "$work/strace")
  sort -k4 -n -r "$work/strace" | sed -n '2,16p'
  echo "moddesc, $1: $calls system calls, $((calls / count)) a directory (target at most 60)"
}
echo "== $count directories of ten modules in $titles_work: system calls"
count_calls "descriptions made"
count_calls "descriptions replaced"

echo "== $count directories of ten modules: time beside libxmp"
hyperfine --warmup 2 --min-runs 10 -N --export-json "$work/times.json" \
  --command-name moddesc "sh -c 'exec $moddesc \$(cat $list)'" \
  --command-name libxmp "sh -c 'exec $titles \$(cat $list) >/dev/null'"
python3 - "$work/times.json" <<'PY'
import json, sys
runs = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
print("moddesc takes %.2fx the time of libxmp (target at most 0.35x)" % (runs["moddesc"] / runs["libxmp"]))
PY
# Every description holds a line for each of its ten modules, and nothing
# was left beside it.
bad=$(find "$tree" -name FILE_ID.DIZ -exec sh -c '[ "$(wc -l <"$1")" -eq 10 ] || echo "$1"' _ {} \; | head -1)
[ -z "$bad" ] || { echo "bench/moddesc.sh: $bad does not hold ten lines" >&2; exit 1; }
left=$(find "$tree" -name '*.tmp' | wc -l)
[ "$left" -eq 0 ] || { echo "bench/moddesc.sh: $left temporary files left" >&2; exit 1; }
