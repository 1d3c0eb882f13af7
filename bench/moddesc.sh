#!/usr/bin/env bash
# Times moddesc over a directory of 100,000 files, first with no module
# among them, then with ten, side by side with the find(1) that lists the
# same modules:
#   find DIR -maxdepth 1 -type f \( -iname '*.mod' -o -iname '*.s3m' \)
# Target: moddesc takes at most 1.2 times as long as that find.
#
# Usage: bench/moddesc.sh [BUILD_DIR]   (default: build)
# Needs hyperfine (sh tools/install-dependencies.sh bench). The directories are made under $TMPDIR (or /tmp) and
# removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
moddesc=$(realpath "$build/moddesc")
[ -x "$moddesc" ] || { echo "bench/moddesc.sh: no $build/moddesc; build first" >&2; exit 1; }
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
