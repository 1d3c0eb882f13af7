#!/usr/bin/env bash
# Static analysis of the programs' own code (common/, platform/, setup/,
# moddesc/; not the tests): cppcheck, then clang-tidy with the checks of
# .clang-tidy; then the manual pages through groff with every warning on.
# Any finding fails the step.
set -euo pipefail
cd "$(dirname "$0")/../.."

dirs=(common platform setup moddesc)
mapfile -t sources < <(find "${dirs[@]}" -name '*.cpp' | sort)

echo "-- cppcheck"
cppcheck --quiet --std=c++20 --language=c++ --enable=warning,performance,portability \
  --error-exitcode=1 --inline-suppr -I . "${dirs[@]}"

echo "-- manual pages"
for page in man/*.1; do
  warnings=$(groff -man -ww -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "$warnings" >&2
    exit 1
  fi
done

echo "-- clang-tidy"
# The compile commands of the programs, without the tests.
cmake -S . -B build-static -DBUILD_TESTING=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
for source in "${sources[@]}"; do
  clang-tidy --quiet -p build-static "$source" 2>"$log" || status=1
  # Keep what went wrong, drop the count of warnings of system headers.
  grep -v ' generated\.$' "$log" >&2 || true
done
if [ "$status" -ne 0 ]; then
  echo "clang-tidy: findings above" >&2
fi
exit "$status"
