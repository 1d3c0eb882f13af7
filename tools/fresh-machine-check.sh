#!/usr/bin/env bash
# Every set-up block of the README on a fresh machine: builds a minimal
# Debian 12 root (debootstrap --variant=minbase bookworm, from this
# machine's own Debian mirror), puts a clone of the last commit where a
# newcomer's would be (/root/src; /root is mode 0700), and pastes there, as
# root, in the README's order, the sh blocks that the README gives under
# these headings, each run as one shell script that stops at the first
# failing line, but for the first:
#
#   1. "Build and start pxsetup", pasted whole, as one paste, into an
#      interactive bash on a pseudo-terminal of 80x25 that does not bracket
#      pastes, the way a newcomer's terminal takes it: every line after the
#      install must still reach the shell, so it passes once the main menu
#      of pxsetup is on the screen, which it then leaves with Esc and A;
#   2. "Run every test" (the first heading that names tests): exit 0; then
#      the same block again as an ordinary user without sudo, in a copy of
#      the tree in that user's home: exit 0 too (what needs root skips);
#   3. the first block again: it must install nothing and compile nothing;
#   4. "Install", its first two blocks (as a user into a prefix, as root):
#      each installs pxsetup and moddesc, whose --version and manual page
#      (found by man through the PATH, man-db installed for it) must come
#      from the prefix the block names;
#   5. "Debian package", its first block: it must make the source package
#      and the binary one with dpkg-buildpackage, in the directory above
#      the tree;
#   6. "Debian package", its second block (the install as root): the package
#      is installed, and /usr/bin/pxsetup --version and man pxsetup answer;
#   7. the removals, last: "Install", its third and fourth blocks (the
#      user's prefix, /usr/local), then "Debian package", its third: each
#      takes away every file of its own install and nothing else.
#
# After every install and every removal, each install made before and not
# removed must be whole: every file it put down is there and its programs
# answer --version (the package: dpkg --verify finds nothing amiss).
#
# The time each block took is said at the end.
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

# The sh block number WHICH (from 1) under the first level-2 heading whose
# text matches HEADING (an awk pattern, in lower case), as the committed
# README has it; its lines as they would be pasted.
readme_block() {
  git show HEAD:README.md | awk -v want="$1" -v which="$2" '
    /^## / && !inside { found = !done && tolower($0) ~ want; if (found) done = 1; count = 0; next }
    /^```sh[[:space:]]*$/ && !inside { inside = 1; if (found) count++; next }
    /^```/ && inside { inside = 0; if (found && count == which) exit; next }
    inside && found && count == which { print }
  '
}
block() {
  local text
  text=$(readme_block "$1" "$2")
  [ -n "$text" ] || fail "README.md has no sh block $2 under a heading that matches '$1'"
  printf '%s\n' "$text"
}
run_block=$(block "build and start" 1)
test_block=$(block "test" 1)
user_install_block=$(block "^## install" 1)
root_install_block=$(block "^## install" 2)
user_removal_block=$(block "^## install" 3)
root_removal_block=$(block "^## install" 4)
package_block=$(block "debian package" 1)
package_install_block=$(block "debian package" 2)
package_removal_block=$(block "debian package" 3)
version=$(sed -n 's/^project(pxtools VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no project version in CMakeLists.txt"
# The package's version: the first line of the committed debian/changelog.
package_version=$(git show HEAD:debian/changelog | sed -n '1s/^pxtools (\([^)]*\)).*/\1/p')
[ -n "$package_version" ] || fail "no version in debian/changelog"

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

echo "== a clone of the last commit ($(git rev-parse --short HEAD)) into /root/src"
chmod 0700 "$root/root"
git clone -q --no-checkout --no-hardlinks "$top" "$root/root/src"
git -C "$root/root/src" checkout -q --detach "$(git rev-parse HEAD)"

# A root shell there, as a newcomer's, with only the usual environment, on a
# pseudo-terminal of 80x25; the block is pasted as the README has it, run
# as one script that stops at its first failing line. It runs in the
# background so that a signal reaches cleanup() at once.
root_env=(/usr/bin/env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash TERM=xterm-256color
          PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
in_root() {
  local timeout=$1 log=$2 block=$3
  shift 3
  python3 "$top/tools/pty-run.py" --timeout "$timeout" "$@" -- \
    chroot "$root" "${root_env[@]}" /bin/bash -c "set -e
cd /root/src
$block" |
    tee "$log" &
  wait $!
}
# One command line of the check itself in root's shell there, in the tree.
in_root_sh() { chroot "$root" "${root_env[@]}" /bin/bash -c "cd /root/src && $1"; }
menu=(--expect "[6] Exit DI-Zived" --send '\x1b' --expect "<S>ave Changes or <A>bort" --send A)
# The seconds pty-run gave for a line of its report.
took() { sed -n "s/^pty-run: $1 after \([0-9.]*\) s$/\1/p" "$2" | tail -1; }
menu_line="'\\[6\\] Exit DI-Zived' on the screen"
show() { sed 's/^/   | /' <<<"$1"; }

# The block as one paste into an interactive bash: its lines as keys, the
# backslashes doubled for pty-run's escapes. The shell's prompt is known
# (set for the interactive shell itself: a shell run with -c drops PS1),
# so that the paste comes once it waits and "exit" once pxsetup is left.
pasted_keys() { printf '%s\n' "$1" | sed 's/\\/\\\\/g' | awk '{ printf "%s\\n", $0 }'; }
prompt="newcomer-prompt>"
echo "== build and start pxsetup, pasted whole into an interactive shell:"
show "$run_block"
python3 "$top/tools/pty-run.py" --timeout 1200 --expect "$prompt" --send "$(pasted_keys "$run_block")" \
  "${menu[@]}" --expect "$prompt" --send 'exit\n' -- \
  chroot "$root" "${root_env[@]}" /bin/bash -c "cd /root/src && PS1='$prompt ' exec /bin/bash --norc --noprofile -i" |
  tee "$work/run.log" &
wait $! || fail "the build and start block, pasted, did not show the main menu and end with exit 0"
run_menu=$(took "$menu_line" "$work/run.log")

echo "== run every test:"
show "$test_block"
in_root 1800 "$work/test.log" "$test_block" || fail "the test block did not exit 0"
test_time=$(took "exit 0" "$work/test.log")

echo "== run every test again, as an ordinary user without sudo:"
# The packages are there from root's run; the user's own copy of the tree,
# as a clone of theirs would be, and the block pasted in their shell.
in_root_sh "useradd --create-home --shell /bin/bash newcomer" >"$work/user.log" 2>&1 ||
  { cat "$work/user.log" >&2; fail "could not add an ordinary user"; }
mkdir -p "$root/home/newcomer/src"
git archive --format=tar HEAD | tar -x -C "$root/home/newcomer/src"
in_root_sh "chown -R newcomer:newcomer /home/newcomer/src" || fail "could not give the tree to the ordinary user"
user_env=(/usr/bin/env -i HOME=/home/newcomer USER=newcomer LOGNAME=newcomer SHELL=/bin/bash TERM=xterm-256color
          PATH=/usr/local/bin:/usr/bin:/bin)
python3 "$top/tools/pty-run.py" --timeout 1800 -- \
  chroot --userspec=newcomer:newcomer "$root" "${user_env[@]}" /bin/bash -c "set -e
cd /home/newcomer/src
$test_block" | tee "$work/test-user.log" &
wait $! || fail "the test block did not exit 0 for an ordinary user"
user_test_time=$(took "exit 0" "$work/test-user.log")

echo "== build and start again: it installs nothing and compiles nothing"
in_root 600 "$work/again.log" "$run_block" "${menu[@]}" ||
  fail "the build and start block did not show the main menu the second time"
if grep -q "^Unpacking \|^Setting up " "$work/again.log"; then
  fail "the second run of the build and start block installed packages"
fi
if grep -q "Building CXX object" "$work/again.log"; then
  fail "the second run of the build and start block compiled again"
fi
again_menu=$(took "$menu_line" "$work/again.log")

# man itself, for the pages of the installs (the README: it is in man-db).
in_root_sh "DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends man-db" \
  >"$work/man-db.log" 2>&1 || { tail -20 "$work/man-db.log" >&2; fail "could not install man-db"; }

# The installs made so far and not removed, each as "NAME LIST": LIST holds
# the paths it put down, one a line (CMake's manifest of that install, or
# dpkg's list of the package).
installs=()
# Every install of installs is whole: all its files are there, its
# programs answer --version; the package passes dpkg --verify too.
check_whole() {
  local entry name list path program missing
  for entry in "${installs[@]}"; do
    name=${entry%% *}
    list=${entry#* }
    missing=0
    while IFS= read -r path; do
      [ -n "$path" ] && [ "$path" != "/." ] || continue
      [ -e "$root$path" ] || { echo "   $name: missing $path" >&2; missing=1; }
    done <"$list"
    [ "$missing" -eq 0 ] || fail "the install $name is no longer whole after $1"
    for program in pxsetup moddesc; do
      path=$(grep -m1 "/bin/$program\$" "$list") || fail "the install $name has no $program"
      [ "$(in_root_sh "'$path' --version")" = "$program $version" ] || fail "$path --version after $1"
    done
    if [ "$name" = package ]; then
      verified=$(in_root_sh "dpkg --verify pxtools") || fail "dpkg --verify pxtools after $1: $verified"
      [ -z "$verified" ] || fail "dpkg --verify pxtools after $1: $verified"
    fi
  done
  echo "   whole after $1: ${#installs[@]} install(s):$(for entry in "${installs[@]}"; do printf ' %s' "${entry%% *}"; done)"
}

# An install block, then the programs and their pages from the prefix that
# it names (--prefix DIR, else CMake's /usr/local), found through the PATH
# as its bin directory puts them there. Its manifest is kept as the list of
# that install.
check_install() {
  local name=$1 block=$2 log=$3 word prefix program got page
  echo "== install, $name:"
  show "$block"
  in_root 600 "$log" "$block" || fail "the install block ($name) did not exit 0"
  word=$(sed -n 's/.*--prefix[= ]\([^ ]*\).*/\1/p' <<<"$block" | head -1)
  prefix=$(in_root_sh "printf '%s' ${word:-/usr/local}")
  for program in pxsetup moddesc; do
    got=$(in_root_sh "'$prefix/bin/$program' --version") || fail "$prefix/bin/$program --version failed"
    [ "$got" = "$program $version" ] || fail "$prefix/bin/$program --version says '$got'"
    # (/usr/local/man is a link to share/man: the two are compared resolved)
    page=$(in_root_sh "readlink -f \"\$(PATH='$prefix/bin':\$PATH man -w $program)\"") ||
      fail "man finds no page of $program"
    [ "$page" = "$(in_root_sh "readlink -f '$prefix/share/man/man1/$program.1'")" ] ||
      fail "man $program shows $page, not the page in $prefix"
    in_root_sh "PATH='$prefix/bin':\$PATH MANWIDTH=80 man -P cat $program 2>&1" | grep -q "^NAME" ||
      fail "man $program shows no page"
    echo "   $prefix/bin/$got; man $program: $page"
  done
  cp "$root/root/src/build/install_manifest.txt" "$work/files-$4"
  installs+=("$4 $work/files-$4")
  check_whole "the install $name"
}
check_install "as a user" "$user_install_block" "$work/install-user.log" home
user_install_time=$(took "exit 0" "$work/install-user.log")
check_install "as root" "$root_install_block" "$work/install-root.log" usr-local
root_install_time=$(took "exit 0" "$work/install-root.log")

echo "== Debian package:"
show "$package_block"
in_root 1800 "$work/package.log" "$package_block" || fail "the package block did not exit 0"
deb=pxtools_${package_version}_${arch}.deb
for made in "$deb" "pxtools_${package_version}.dsc" "pxtools_${version}.orig.tar.gz" \
  "pxtools_${package_version}.debian.tar.xz" "pxtools_${package_version}_${arch}.changes"; do
  [ -f "$root/root/$made" ] || fail "the package block made no /root/$made"
done
grep -q "100% tests passed" "$work/package.log" || fail "the package's build ran no test, or not every test passed"
echo "   /root: $deb, its source package and its .changes; in its build: $(grep -o '[0-9]*% tests passed, [0-9]* tests failed out of [0-9]*' "$work/package.log" | tail -1)"
package_time=$(took "exit 0" "$work/package.log")
check_whole "the package's build"

echo "== the package's install:"
show "$package_install_block"
in_root 600 "$work/package-install.log" "$package_install_block" || fail "the package's install block did not exit 0"
[ "$(in_root_sh "dpkg-query -W -f='\${db:Status-Status}' pxtools")" = installed ] || fail "pxtools is not installed"
for program in pxsetup moddesc; do
  got=$(in_root_sh "/usr/bin/$program --version") || fail "/usr/bin/$program --version failed"
  [ "$got" = "$program $version" ] || fail "/usr/bin/$program --version says '$got'"
  # (the installs in /usr/local and the home come first on root's PATH)
  page=$(in_root_sh "PATH=/usr/bin:/bin man -w $program") || fail "man finds no page of $program"
  [ "$page" = "/usr/share/man/man1/$program.1.gz" ] || fail "man $program shows $page, not the package's page"
  echo "   /usr/bin/$got; man $program: $page"
done
package_install_time=$(took "exit 0" "$work/package-install.log")
in_root_sh "dpkg-query -L pxtools" | while IFS= read -r path; do
  [ -d "$root$path" ] || printf '%s\n' "$path"
done >"$work/files-package"
installs+=("package $work/files-package")
check_whole "the package's install"

# A removal block: every file of its install goes, the others stay whole.
# What follows LOG answers the block's questions (pty-run's --expect and
# --send).
check_removal() {
  local name=$1 block=$2 log=$3 entry kept=() list="" path
  shift 3
  echo "== removal of the install $name:"
  show "$block"
  in_root 600 "$log" "$block" "$@" || fail "the removal block of $name did not exit 0"
  for entry in "${installs[@]}"; do
    if [ "${entry%% *}" = "$name" ]; then list=${entry#* }; else kept+=("$entry"); fi
  done
  [ -n "$list" ] || fail "no install $name to remove"
  while IFS= read -r path; do
    [ -n "$path" ] || continue
    [ ! -e "$root$path" ] || fail "the removal of $name left $path"
  done <"$list"
  echo "   none of its $(grep -c . "$list") files is left"
  installs=("${kept[@]}")
  [ ${#installs[@]} -eq 0 ] || check_whole "the removal of $name"
}
check_removal home "$user_removal_block" "$work/remove-user.log"
check_removal usr-local "$root_removal_block" "$work/remove-root.log"
# (apt-get asks before it removes, as it does a user; "y" answers it)
check_removal package "$package_removal_block" "$work/remove-package.log" --expect "Do you want to continue? [Y/n]" --send 'y\n'


echo "== passed on Debian 12 minbase ($(sed -n 's/^VERSION="\(.*\)"$/\1/p' "$root/etc/os-release"))"
echo "build and start, pasted: main menu on the screen after ${run_menu} s"
echo "run every test: exit 0 after ${test_time} s"
echo "run every test as an ordinary user: exit 0 after ${user_test_time} s"
echo "build and start again: main menu on the screen after ${again_menu} s"
echo "install as a user: exit 0 after ${user_install_time} s"
echo "install as root: exit 0 after ${root_install_time} s"
echo "Debian package: exit 0 after ${package_time} s"
echo "its install: exit 0 after ${package_install_time} s"
echo "whole check: $(($(date +%s) - started)) s"
