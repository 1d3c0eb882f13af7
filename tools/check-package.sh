#!/usr/bin/env bash
# Makes the Debian packages of the committed tree and checks them as Debian
# and a sysop would meet them:
#
#   1. the last commit (git archive) unpacked as pxtools-VERSION in OUT,
#      its upstream tarball made from the same commit without debian/
#      (as README.md's "Debian package" makes it), and
#      "dpkg-buildpackage -us -uc" there: the source package and the binary
#      packages, with the tests of the build run;
#   2. the same again later in another directory of another length: the
#      binary package must be the same bytes;
#   3. lintian --pedantic -I on the .changes, informational tags included:
#      no tag at all (what it would say is overridden in debian/, each with
#      its reason);
#   4. on a minimal Debian 12 (debootstrap --variant=minbase bookworm, made
#      with the machine's own apt mirror, or a copy of the root given with
#      --root): "apt-get install ./pxtools_..._ARCH.deb", then
#      "pxsetup --version", "moddesc --version", "man pxsetup" and
#      "man moddesc"; then "apt-get remove pxtools": none of its files may
#      be left, and "apt-get autoremove --purge" takes the packages it
#      brought (but for those that packages of the base system want); then
#      debian/tests with autopkgtest against the package installed there
#      again (autopkgtest-virt-chroot).
#
# Usage: tools/check-package.sh [--root DIR] [--no-root] [--keep] [OUT]
#   OUT         where the packages are made and left (default:
#               build-package); the tree in it is made anew
#   --root DIR  a debootstrap root of bookworm to start from (it is copied,
#               never changed)
#   --no-root   only steps 1 to 3
#   --keep      leave the root that was used, and say where
# Needs git, dpkg-buildpackage and what the package's build needs
# (sh tools/install-dependencies.sh package), lintian, and for step 4 root
# (chroot, mount), autopkgtest, and debootstrap unless --root is given.
# Exit status 0 when every check passed.
set -euo pipefail
cd "$(dirname "$0")/.."

given_root=""
use_root=1
keep=0
out=build-package
while [ $# -gt 0 ]; do
  case "$1" in
    --root) given_root=$2; shift 2 ;;
    --no-root) use_root=0; shift ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "check-package: unknown option $1" >&2; exit 2 ;;
    *) out=$1; shift ;;
  esac
done

say() { printf '== %s\n' "$*"; }
fail() { printf 'check-package: FAILED: %s\n' "$*" >&2; exit 1; }

command -v dpkg-buildpackage >/dev/null || fail "dpkg-buildpackage is missing (sh tools/install-dependencies.sh package)"
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
  say "the working tree differs from $(git rev-parse --short HEAD): its last commit is what is packaged"
commit=$(git rev-parse HEAD)
# The versions as the commit has them: upstream (CMakeLists.txt) and the
# package's (the top of debian/changelog).
version=$(git show "$commit:CMakeLists.txt" | sed -n 's/^project(pxtools VERSION \([0-9.]*\).*/\1/p')
package_version=$(git show "$commit:debian/changelog" | sed -n '1s/^pxtools (\([^)]*\)).*/\1/p')
[ -n "$version" ] && [ -n "$package_version" ] || fail "no version in CMakeLists.txt or debian/changelog"
[ "${package_version%-*}" = "$version" ] ||
  fail "debian/changelog's $package_version is not of the upstream version $version"
arch=$(dpkg --print-architecture)

# The commit's source and binary packages, built in DIR; their log in
# DIR/build.log.
package_commit() {
  local dir=$1
  rm -rf "$dir"
  mkdir -p "$dir/pxtools-$version"
  git archive --prefix="pxtools-$version/" -o "$dir/pxtools_$version.orig.tar.gz" "$commit" -- . ':!debian'
  git archive "$commit" | tar -x -C "$dir/pxtools-$version"
  (cd "$dir/pxtools-$version" && dpkg-buildpackage -us -uc) >"$dir/build.log" 2>&1 ||
    { tail -40 "$dir/build.log" >&2; fail "dpkg-buildpackage in $dir"; }
}

# ---- 1. the packages ----
mkdir -p "$out"
out=$(realpath "$out")
say "dpkg-buildpackage -us -uc of $(git rev-parse --short "$commit") in $out"
package_commit "$out"
deb=$out/pxtools_${package_version}_${arch}.deb
changes=$out/pxtools_${package_version}_${arch}.changes
for made in "$deb" "$changes" "$out/pxtools_$package_version.dsc" "$out/pxtools_$package_version.debian.tar.xz"; do
  [ -f "$made" ] || fail "dpkg-buildpackage made no $(basename "$made")"
done
grep -E '^[0-9]+% tests passed' "$out/build.log" | sed 's/^/   /' ||
  fail "the build ran no test (DEB_BUILD_OPTIONS=nocheck?)"
deb_name=$(basename "$deb")
say "made $deb_name, its source package and $(basename "$changes")"
dpkg-deb -f "$deb" Depends | sed 's/^/   Depends: /'
contents=$(dpkg-deb -c "$deb")
for program in pxsetup moddesc; do
  grep -q "\./usr/bin/$program\$" <<<"$contents" || fail "no /usr/bin/$program in the package"
  grep -q "\./usr/share/man/man1/$program\.1\.gz\$" <<<"$contents" || fail "no manual page of $program"
done

# ---- 2. the same bytes again ----
again=$(mktemp -d "${TMPDIR:-/var/tmp}/pxtools-again.XXXXXX")
trap 'rm -rf "$again"' EXIT
second_dir=$again/a/second/place/of/another/length
say "the packages again in $second_dir"
package_commit "$second_dir"
cmp "$deb" "$second_dir/$deb_name" || fail "two packages of $(git rev-parse --short "$commit") differ"
echo "   the same bytes: $(sha256sum <"$deb" | cut -c1-16)..."
rm -rf "$again"
trap - EXIT

# ---- 3. lintian ----
say "lintian --pedantic -I $(basename "$changes")"
command -v lintian >/dev/null || fail "lintian is not installed (apt-get install lintian)"
# (--fail-on none: a failure is lintian's own, the tags are judged below)
tags=$(lintian --fail-on none --pedantic -I "$changes" 2>/dev/null) || fail "lintian could not check the packages"
if [ -n "$tags" ]; then
  printf '%s\n' "$tags" | sed 's/^/   /'
  fail "lintian has something to say (an override in debian/ needs its reason)"
fi
echo "   nothing to say"

[ "$use_root" -eq 1 ] || { say "PASSED (the packages, their second making and lintian; no Debian root asked for)"; exit 0; }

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

# proc, and the devices with the pseudo-terminals that the editor's test
# of debian/tests runs on, each mount private to the root.
mount_in() {
  mount "$@"
  mounted+=("${*: -1}")
  mount --make-private "${*: -1}"
}
mount_in -t proc proc "$root/proc"
mount_in --bind /dev "$root/dev"
mount_in --bind /dev/pts "$root/dev/pts"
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

# Last, as it leaves what it installs for the tests (the package, python3,
# dpkg-dev to unpack the source) in the root.
say "autopkgtest of debian/tests against the package, installed in the root again"
command -v autopkgtest >/dev/null || fail "autopkgtest is not installed (apt-get install autopkgtest)"
autopkgtest "$deb" "$out/pxtools_$package_version.dsc" -- chroot "$root" >"$work/autopkgtest.log" 2>&1 ||
  { tail -40 "$work/autopkgtest.log" >&2; fail "autopkgtest in the root"; }
sed -n '/@@@@ summary/,$p' "$work/autopkgtest.log" | grep -E '^[^ ]+ +(PASS|FAIL|SKIP|FLAKY|NEUTRAL)' | sed 's/^/   /'

say "PASSED: $deb_name installs, runs, shows its pages, goes away and passes its autopkgtest on Debian $(cat "$root/etc/debian_version")"
