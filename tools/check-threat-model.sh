#!/bin/sh
# The threat model names, for each rule, the tests that fail when the rule
# is taken out: every name in it (`Suite.Test`, `Prefix/Suite.Test/case`,
# a * for any part) must be a test of the test programs, so that the
# document cannot go on naming tests that were renamed or removed.
#
#   sh tools/check-threat-model.sh DOCUMENT TEST-PROGRAM...
set -eu
[ $# -ge 2 ] || { echo "usage: sh tools/check-threat-model.sh DOCUMENT TEST-PROGRAM..." >&2; exit 2; }
document=$1
shift
listed=$(mktemp)
named=$(mktemp)
trap 'rm -f "$listed" "$named"' EXIT
# Every test as Suite.Test, with its prefix and case where it has them.
for program in "$@"; do
  "$program" --gtest_list_tests | awk '
    /^[^ ]/ { suite = $1; next }
    /^  / { print suite $1 }'
done >"$listed"
# The names in backticks that look like tests: an upper-case start, a dot,
# a test name with small letters in it (PX.DAT and FILE_ID.DIZ are files).
grep -o '`[A-Z][A-Za-z0-9_/]*\.[A-Z*][A-Za-z0-9_/*]*`' "$document" | tr -d '`' | grep '\.[^.]*[a-z]' |
  sort -u >"$named"
[ -s "$named" ] || { echo "$document names no test" >&2; exit 1; }
missing=0
while IFS= read -r name; do
  found=0
  while IFS= read -r test; do
    # shellcheck disable=SC2254
    # A parameterised suite may be named without its prefix or its case.
    case "$test" in $name | $name/* | */$name | */$name/*) found=1; break ;; esac
  done <"$listed"
  if [ "$found" -eq 0 ]; then
    echo "$document names $name, which is no test" >&2
    missing=1
  fi
done <"$named"
exit "$missing"
