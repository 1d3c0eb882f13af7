#!/usr/bin/env bash
# The README's two commands on a fresh machine: builds a minimal Debian 12
# root (debootstrap --variant=minbase bookworm, from this machine's own
# Debian mirror), puts the committed tree where a newcomer's clone would be
# (git archive into /root/src; /root is mode 0700), and runs there, as root,
# exactly the commands that README.md gives:
#
#   1. the run command (the first sh block), on a pseudo-terminal of 80x25:
#      it passes once the main menu of pxsetup is on the screen, which it
#      then leaves with Esc and A;
#   2. the test command (the first sh block under a heading that names
#      tests): it passes on exit 0;
#   3. the run command again: it must install nothing and compile nothing.
#
# Each must be one command line. The time each took is said at the end.
#
#   tools/fresh-machine-check.sh        (as root; needs debootstrap, python3)
#
# FRESH_CACHE names the folder that keeps the downloaded base system and the
# packages between runs (default ~/.cache/pxtools-fresh-machine; empty: keep
# nothing); the root itself is made anew every time and removed at the end,
# its mounts first, whatever happens.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
me=tools/fresh-machine-check.sh

fail() {
  echo "$me: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || fail "must run as root (debootstrap, chroot and mounts)"
for tool in debootstrap python3 git chroot mount; do
  command -v "$tool" >/dev/null || fail "$tool is missing (sh tools/install-dependencies.sh ci)"
done
git rev-parse --verify -q HEAD >/dev/null || fail "no commit to check"

# The README's commands: the first sh block, and the first sh block under a
# heading that names tests. Each block must hold one command line.
readme_block() {
  awk -v want="$1" '
    /^#/ && !inside { heading = tolower($0); next }
    /^```sh[[:space:]]*$/ && !inside {
      inside = 1; count = 0; line = ""
      take = (want == "run" && !runDone) || (want == "test" && heading ~ /test/)
      runDone = 1
      next
    }
    /^```/ && inside {
      inside = 0
      if (take) { if (count != 1) { print "BLOCK OF " count " LINES"; exit 1 } print line; exit 0 }
      next
    }
    inside && take && $0 !~ /^[[:space:]]*$/ { count++; line = $0 }
  ' README.md
}
run_command=$(readme_block run) || fail "README.md: the run command must be one line ($run_command)"
test_command=$(readme_block test) || fail "README.md: the test command must be one line ($test_command)"
[ -n "$run_command" ] || fail "README.md has no sh block"
[ -n "$test_command" ] || fail "README.md has no sh block under a heading that names tests"

# This machine's Debian mirror: the first bookworm (or, failing that, any
# Debian) source of its apt configuration.
host_mirror() {
  local files=() f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && files+=("$f")
  done
  [ ${#files[@]} -gt 0 ] || return 0
  awk '
    # one-line form: deb [options] URI SUITE COMPONENT...
    /^[[:space:]]*deb[[:space:]]/ {
      n = 2; if ($2 ~ /^\[/) { while (n <= NF && $n !~ /\]$/) n++; n++ }
      consider($n, $(n + 1)); next
    }
    # deb822 form: stanzas of Types, URIs, Suites
    /^URIs:/ { uris = $2 }
    /^Suites:/ { for (i = 2; i <= NF; i++) suites = suites " " $i }
    /^Types:/ { types = $0 }
    /^[[:space:]]*$/ { stanza() }
    END {
      stanza()
      if (best != "") print best; else if (any != "") print any
    }
    function stanza(  n, s) {
      if (types ~ /deb([[:space:]]|$)/ && uris != "") {
        n = split(suites, s, " ")
        for (i = 1; i <= n; i++) consider(uris, s[i])
      }
      uris = ""; suites = ""; types = ""
    }
    function consider(uri, suite) {
      if (uri !~ /^https?:/ || uri ~ /security/) return
      if (suite == "bookworm" && best == "") best = uri
      if (suite ~ /^(bookworm|trixie|sid|stable|testing|unstable)$/ && any == "") any = uri
    }
  ' "${files[@]}"
}
mirror=$(host_mirror)
mirror=${mirror:-http://deb.debian.org/debian}
arch=$(dpkg --print-architecture 2>/dev/null || echo amd64)

cache=${FRESH_CACHE-$HOME/.cache/pxtools-fresh-machine}
work=$(mktemp -d "${TMPDIR:-/tmp}/fresh-machine.XXXXXX")
root=$work/root
mounted=()

cleanup() {
  local status=$? i
  # Whatever is still running inside the root goes first, then the mounts,
  # innermost first; the root is removed only once nothing is mounted in it.
  local killed=0 pid
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    if [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ]; then
      kill -9 "$pid" 2>/dev/null && killed=1
    fi
  done
  [ "$killed" -eq 0 ] || sleep 1
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" 2>/dev/null ||
      echo "$me: cannot unmount ${mounted[i]}" >&2
  done
  if grep -q " $work/" /proc/mounts; then
    echo "$me: still mounted under $work; left in place" >&2
  else
    rm -rf --one-file-system "$work"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

started=$(date +%s)
echo "== a minimal Debian 12 root from $mirror"
base=""
if [ -n "$cache" ]; then
  mkdir -p "$cache"
  base=$cache/bookworm-minbase-$arch.tgz
fi
if [ -n "$base" ] && [ ! -s "$base" ]; then
  debootstrap --variant=minbase --arch="$arch" --make-tarball="$base.new" bookworm "$work/download" "$mirror" \
    >"$work/debootstrap.log" 2>&1 || { tail -20 "$work/debootstrap.log" >&2; fail "debootstrap could not download"; }
  mv "$base.new" "$base"
  rm -rf "$work/download"
fi
if [ -n "$base" ]; then
  debootstrap --variant=minbase --arch="$arch" --unpack-tarball="$base" bookworm "$root" "$mirror" \
    >"$work/debootstrap.log" 2>&1 || {
    tail -20 "$work/debootstrap.log" >&2
    rm -f "$base"  # a damaged download is fetched anew next time
    fail "debootstrap failed"
  }
else
  debootstrap --variant=minbase --arch="$arch" bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -20 "$work/debootstrap.log" >&2; fail "debootstrap failed"; }
fi
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
# Each mount is private to the root, so that nothing of it reaches this
# machine's own /dev; cleanup() takes them off again.
mount_in() {
  mount "$@"
  mounted+=("${*: -1}")
  mount --make-private "${*: -1}"
}
mount_in -t proc proc "$root/proc"
mount_in -t sysfs -o ro sysfs "$root/sys"
mount_in --bind /dev "$root/dev"
mount_in --bind /dev/pts "$root/dev/pts"
mount_in -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
if [ -n "$cache" ]; then
  # The packages that apt fetches inside are kept for the next run.
  mkdir -p "$cache/apt-archives/partial"
  mount_in --bind "$cache/apt-archives" "$root/var/cache/apt/archives"
fi
echo "root ready after $(($(date +%s) - started)) s"

echo "== the committed tree ($(git rev-parse --short HEAD)) into /root/src"
mkdir -p "$root/root/src"
chmod 0700 "$root/root"
git archive --format=tar HEAD | tar -x -C "$root/root/src"

# A root shell there, as a newcomer's, with only the usual environment, on a
# pseudo-terminal of 80x25; the command is given as the README has it. It
# runs in the background so that a signal reaches cleanup() at once.
in_root() {
  local timeout=$1 log=$2 command=$3
  shift 3
  python3 "$top/tools/pty-run.py" --timeout "$timeout" "$@" -- \
    chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash TERM=xterm-256color \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin /bin/bash -c "cd /root/src && $command" |
    tee "$log" &
  wait $!
}
menu=(--expect "[6] Exit DI-Zived" --send '\x1b' --expect "<S>ave Changes or <A>bort" --send A)
# The seconds pty-run gave for a line of its report.
took() { sed -n "s/^pty-run: $1 after \([0-9.]*\) s$/\1/p" "$2" | tail -1; }
menu_line="'\\[6\\] Exit DI-Zived' on the screen"

echo "== run command: $run_command"
in_root 1200 "$work/run.log" "$run_command" "${menu[@]}" ||
  fail "the run command did not show the main menu and end with exit 0"
run_menu=$(took "$menu_line" "$work/run.log")

echo "== test command: $test_command"
in_root 1800 "$work/test.log" "$test_command" || fail "the test command did not exit 0"
test_time=$(took "exit 0" "$work/test.log")

echo "== run command again: it installs nothing and compiles nothing"
in_root 600 "$work/again.log" "$run_command" "${menu[@]}" ||
  fail "the run command did not show the main menu the second time"
if grep -q "^Unpacking \|^Setting up " "$work/again.log"; then
  fail "the second run of the run command installed packages"
fi
if grep -q "Building CXX object" "$work/again.log"; then
  fail "the second run of the run command compiled again"
fi
again_menu=$(took "$menu_line" "$work/again.log")

echo "== passed on Debian 12 minbase ($(sed -n 's/^VERSION="\(.*\)"$/\1/p' "$root/etc/os-release"))"
echo "run command: main menu on the screen after ${run_menu} s"
echo "test command: exit 0 after ${test_time} s"
echo "run command again: main menu on the screen after ${again_menu} s"
echo "whole check: $(($(date +%s) - started)) s"
