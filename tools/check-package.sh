#!/usr/bin/env bash
# Makes the Debian package and checks it as a sysop would meet it:
#
#   1. configures and builds in BUILD (default: build) and runs
#      "cpack -G DEB" there;
#   2. makes it again from the committed tree (git archive) in another
#      directory, later: the two must be the same bytes (when the working
#      tree differs from the last commit, the committed tree is made twice
#      and those two are compared);
#   3. lintian --pedantic on the package, informational tags included: no
#      tag but the spelling one of "Extentions", which is the text the
#      upload processor's users know from the original screen;
#   4. on a minimal Debian 12 (debootstrap --variant=minbase bookworm, made
#      with the machine's own apt mirror, or a copy of the root given with
#      --root): "apt-get install ./pxtools_..._ARCH.deb", then
#      "pxsetup --version", "moddesc --version", "man pxsetup" and
#      "man moddesc"; then "apt-get remove pxtools": none of its files may be
#      left, and "apt-get autoremove --purge" takes the packages it brought
#      (but for those that packages of the base system want).
#
# Usage: tools/check-package.sh [--root DIR] [--no-root] [--keep] [BUILD]
#   --root DIR  a debootstrap root of bookworm to start from (it is copied,
#               never changed)
#   --no-root   only steps 1 to 3
#   --keep      leave the root that was used, and say where
# Needs root (chroot, mount), git, cmake, cpack, lintian, and debootstrap
# unless --root is given. Exit status 0 when every check passed.
set -euo pipefail
cd "$(dirname "$0")/.."

given_root=""
use_root=1
keep=0
build=build
while [ $# -gt 0 ]; do
  case "$1" in
    --root) given_root=$2; shift 2 ;;
    --no-root) use_root=0; shift ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "check-package: unknown option $1" >&2; exit 2 ;;
    *) build=$1; shift ;;
  esac
done

say() { printf '== %s\n' "$*"; }
fail() { printf 'check-package: FAILED: %s\n' "$*" >&2; exit 1; }

# ---- 1. the package ----
say "build and package in $build"
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j4 >/dev/null
rm -f "$build"/pxtools_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
shopt -s nullglob
debs=("$build"/pxtools_*.deb)
[ ${#debs[@]} -eq 1 ] || fail "cpack made ${#debs[@]} packages named pxtools_*.deb"
deb=$(realpath "${debs[0]}")
deb_name=$(basename "$deb")
version=$(dpkg-deb -f "$deb" Version)
say "made $deb_name (version $version)"
dpkg-deb -f "$deb" Depends | sed 's/^/   Depends: /'
contents=$(dpkg-deb -c "$deb")
for program in pxsetup moddesc; do
  grep -q "\./usr/bin/$program\$" <<<"$contents" || fail "no /usr/bin/$program in the package"
  grep -q "\./usr/share/man/man1/$program\.1\.gz\$" <<<"$contents" || fail "no manual page of $program"
done

# ---- 2. the same bytes again ----
# The build type and the maintainer of BUILD, for the builds made here.
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
again=$(mktemp -d "${TMPDIR:-/var/tmp}/pxtools-again.XXXXXX")
trap 'rm -rf "$again"' EXIT
# The committed tree in DIR, built and packaged there; prints the package.
package_commit() {
  local dir=$1
  mkdir -p "$dir"
  git archive --format=tar HEAD | tar -x -C "$dir"
  cmake -S "$dir" -B "$dir/out" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE="$(cached CMAKE_BUILD_TYPE)" \
    -DPX_PACKAGE_MAINTAINER="$(cached PX_PACKAGE_MAINTAINER)" >/dev/null
  cmake --build "$dir/out" -j4 >/dev/null
  (cd "$dir/out" && cpack -G DEB >/dev/null)
  printf '%s\n' "$dir"/out/pxtools_*.deb
}
if [ -z "$(git status --porcelain)" ]; then
  first=$deb
  say "the package again, from the committed tree in $again"
else
  say "the working tree differs from $(git rev-parse --short HEAD): its commit is made twice"
  first=$(package_commit "$again/first")
fi
second=$(package_commit "$again/a/second/place/of/another/length")
cmp "$first" "$second" || fail "two packages of $(git rev-parse --short HEAD) differ: $first and $second"
echo "   the same bytes: $(sha256sum <"$second" | cut -c1-16)..."
rm -rf "$again"
trap - EXIT

# ---- 3. lintian ----
say "lintian --pedantic -I"
command -v lintian >/dev/null || fail "lintian is not installed (apt-get install lintian)"
# (--fail-on none: a failure is lintian's own, the tags are judged below)
tags=$(lintian --fail-on none --pedantic -I "$deb" 2>/dev/null) || fail "lintian could not check the package"
[ -z "$tags" ] || printf '%s\n' "$tags" | sed 's/^/   /'
other=$(printf '%s\n' "$tags" | grep -v -e '^$' -e ' spelling-error-in-binary Extentions Extensions ' || true)
[ -z "$other" ] || fail "lintian has more to say than the spelling of \"Extentions\""
echo "   nothing but the original screen's spelling"

[ "$use_root" -eq 1 ] || { say "PASSED (package, its second making and lintian; no Debian root asked for)"; exit 0; }

# ---- 4. a minimal Debian 12 ----
[ "$(id -u)" -eq 0 ] || fail "the check on a minimal Debian 12 needs root (chroot, mount)"
work=$(mktemp -d "${TMPDIR:-/var/tmp}/pxtools-package.XXXXXX")
root=$work/root
mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true; done
  # Never remove a tree that still has something mounted in it.
  if grep -q " $work/" /proc/mounts; then
    echo "check-package: $work still has mounts; not removed" >&2
  elif [ "$keep" -eq 1 ]; then
    echo "   the root is kept in $root"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT

# The machine's own Debian mirror: the first one named for bookworm in
# /etc/apt/sources.list or /etc/apt/sources.list.d/*.sources.
mirror() {
  local uri=""
  uri=$(awk '/^deb / && / bookworm( |$)/ { for (i = 2; i <= NF; i++) if ($i ~ /^https?:/) { print $i; exit } }' \
          /etc/apt/sources.list 2>/dev/null || true)
  if [ -z "$uri" ]; then
    uri=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
          awk -v RS= '/Suites:[^\n]*bookworm( |\n|$)/ && /Components:[^\n]*main/ {
                        if (match($0, /URIs: *[^ \n]+/)) { s = substr($0, RSTART, RLENGTH); sub(/URIs: */, "", s); print s; exit } }')
  fi
  echo "${uri:-http://deb.debian.org/debian}"
}

if [ -n "$given_root" ]; then
  say "copy of the root $given_root"
  [ -x "$given_root/usr/bin/apt-get" ] || fail "$given_root is not a Debian root"
  cp -a "$given_root" "$root"
else
  command -v debootstrap >/dev/null || fail "debootstrap is not installed, and no --root was given"
  url=$(mirror)
  say "debootstrap --variant=minbase bookworm from $url"
  debootstrap --variant=minbase bookworm "$root" "$url" >"$work/debootstrap.log" 2>&1 ||
    { tail -20 "$work/debootstrap.log" >&2; fail "debootstrap"; }
fi
grep -q '^VERSION_ID="12"' "$root/etc/os-release" || fail "the root is not Debian 12"

mount -t proc proc "$root/proc"; mounted+=("$root/proc")
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
            DEBIAN_FRONTEND=noninteractive "$@"; }

in_root apt-get update -q >/dev/null || fail "apt-get update in the root"
in_root dpkg-query -W -f='${Package}\n' | sort >"$work/before"
cp "$deb" "$root/tmp/$deb_name"

say "apt-get install ./$deb_name"
in_root sh -c "cd /tmp && apt-get install -y -q -o Dpkg::Use-Pty=0 ./$deb_name" >"$work/install.log" 2>&1 ||
  { tail -20 "$work/install.log" >&2; fail "apt-get install ./$deb_name"; }
grep -E '^(Setting up|Unpacking) ' "$work/install.log" | sed 's/^/   /'

say "the programs and their pages"
for program in pxsetup moddesc; do
  [ "$(in_root "$program" --version)" = "$program $version" ] || fail "$program --version"
  echo "   $program --version: $(in_root "$program" --version)"
  page=$(in_root sh -c "MANWIDTH=80 man -P cat $program 2>&1") || fail "man $program: $page"
  printf '%s\n' "$page" | grep -q "^NAME" || fail "man $program shows no page"
  echo "   man $program: $(printf '%s\n' "$page" | sed -n '/^NAME/{n;s/^ *//;p;q}')"
done

say "apt-get remove pxtools"
in_root dpkg -L pxtools >"$work/files"
in_root apt-get remove -y -q -o Dpkg::Use-Pty=0 pxtools >/dev/null || fail "apt-get remove pxtools"
if in_root dpkg-query -W -f='${db:Status-Abbrev}' pxtools 2>/dev/null | grep -q '^.i'; then
  fail "pxtools is still installed"
fi
left=0
while IFS= read -r path; do
  [ -n "$path" ] && [ "$path" != "/." ] || continue
  if [ -e "$root$path" ] && ! [ -d "$root$path" ]; then echo "   left behind: $path" >&2; left=1; fi
done <"$work/files"
[ -e "$root/usr/share/doc/pxtools" ] && { echo "   left behind: /usr/share/doc/pxtools" >&2; left=1; }
[ "$left" -eq 0 ] || fail "files of the package are left after apt-get remove"
echo "   none of its $(grep -c . "$work/files") paths is left"
in_root apt-get autoremove --purge -y -q -o Dpkg::Use-Pty=0 >/dev/null || fail "apt-get autoremove"
in_root dpkg-query -W -f='${Package}\n' | sort >"$work/after"
# What the install brought and autoremove leaves must be kept by apt for a
# package that was there before (apt keeps what an installed package
# recommends, e.g. bsdutils recommends bsdextrautils, which man-db needs).
kept=""
for package in $(comm -13 "$work/before" "$work/after"); do
  [ "$package" != pxtools ] || fail "pxtools is still there"
  wanted_by=$(in_root apt-cache rdepends --installed "$package" | sed '1,/^Reverse Depends:/d; s/^[ |]*//' |
              sort -u | comm -12 - "$work/before" | tr '\n' ' ')
  [ -n "$wanted_by" ] || fail "$package came with the install and stays after autoremove"
  kept="$kept $package (wanted by ${wanted_by% })"
done
echo "   autoremove takes the packages it brought${kept:+, but for what the base system wants:$kept}"

say "PASSED: $deb_name installs, runs, shows its pages and goes away on Debian $(cat "$root/etc/debian_version")"
