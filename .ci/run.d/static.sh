#!/usr/bin/env bash
# Static analysis of the programs' own code (common/, platform/, setup/,
# moddesc/; not the tests): cppcheck; the layout of every source of the
# tree, tests included, against .clang-format; the manual pages through
# groff with every warning on; then clang-tidy with the checks of
# .clang-tidy, on every processor at once (run-clang-tidy). Any finding
# fails the step.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

dirs=(common platform setup moddesc)

echo "-- cppcheck"
cppcheck --quiet --std=c++20 --language=c++ --enable=warning,performance,portability \
  --error-exitcode=1 --inline-suppr -I . "${dirs[@]}"

echo "-- clang-format"
# Every source of the tree as .clang-format lays it out (the hand-drawn
# tables between "clang-format off" and "on"); a file that differs fails.
# (grep finds nothing when all is well: that is no failure of the step.)
unformatted=$(git ls-files '*.cpp' '*.h' | xargs clang-format --style=file --dry-run 2>&1 |
  { grep -o '^[^:]*:' || true; } | sort -u)
if [ -n "$unformatted" ]; then
  echo "not as .clang-format lays it out (clang-format --style=file -i FILE):" >&2
  echo "$unformatted" >&2
  exit 1
fi

echo "-- manual pages"
for page in man/*.1; do
  warnings=$(groff -man -ww -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "$warnings" >&2
    exit 1
  fi
done

echo "-- clang-tidy"
# The compile commands of the programs, without the tests (the preset
# static); every source of the four folders in them, each checked by a
# clang-tidy of its own. Every finding is an error (.clang-tidy), and any
# clang-tidy that fails makes run-clang-tidy fail.
cmake --preset static >/dev/null
quoted=$(printf '%s' "$root" | sed 's/[][\\.*^$+?(){}|]/\\&/g')
sources="^$quoted/($(IFS='|'; echo "${dirs[*]}"))/.*\\.cpp\$"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
run-clang-tidy -quiet -j "${JOBS:-$(nproc)}" -p build-static "$sources" >"$log" 2>&1 || status=1
# Keep what went wrong, without the colours run-clang-tidy asks for; drop
# the command line of each run and the count of warnings in system headers.
sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -v -e '^[^ ]*clang-tidy.* -p=' -e ' generated\.$' >&2 || true
if [ "$status" -ne 0 ]; then
  echo "clang-tidy: findings above" >&2
fi
exit "$status"
