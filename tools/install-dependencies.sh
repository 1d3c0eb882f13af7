#!/bin/sh
# Installs the packages that the project needs, and nothing that is there
# already. The one list of what is needed:
#
#   sh tools/install-dependencies.sh build   building the programs
#   sh tools/install-dependencies.sh test    building them and running the tests
#   sh tools/install-dependencies.sh bench   the tests, plus what the benchmarks use
#   sh tools/install-dependencies.sh package the tests, plus what building and
#                                            checking the Debian package needs
#   sh tools/install-dependencies.sh ci      the tests, plus what .ci/run uses
#
# It says what it is about to install, and installs through apt-get: as root
# directly, otherwise through sudo when the user may use it without being
# asked for a password (sudo -v first asks for it). A user who may not is
# told which packages are missing and how to install them, and the script
# exits 1; so does it on a system without apt, naming what is needed by what
# it provides. Exit 0 when everything is there.
#
# Nothing it runs reads the terminal: the lines pasted or typed after it are
# for the shell, not for apt-get, which would hand them to dpkg, nor for a
# password prompt of sudo.
set -eu
exec </dev/null

me=tools/install-dependencies.sh

# Debian and Ubuntu package names. libncurses-dev: only its terminfo
# library (libtinfo) and headers are used. man-db: the manual pages are
# read with man -l from the first day, and a minimal Debian has no man.
build_packages="cmake g++ make pkg-config libncurses-dev man-db"
# GoogleTest; libvterm, the terminal emulator of the end-to-end tests and
# of the screen encoder's tests and fuzz target; the
# terminfo entries beyond ncurses-base's for the terminal types the tests
# run pxsetup under; setfacl/getfacl and setfattr/getfattr for the tests of
# files that carry access lists and extended attributes; libxmp, the
# reference reader of module titles for moddesc's tests; tmux, the
# multiplexer whose sessions the tests drop; strace, which counts moddesc's
# syncs.
test_packages="libgtest-dev libvterm-dev ncurses-term acl attr libxmp-dev tmux strace"
# The Debian source package (debian/): dpkg-buildpackage of dpkg-dev, and
# build-essential, which it wants of every build; the debhelper of
# debian/rules, git for the upstream tarball (git archive), lintian,
# autopkgtest for debian/tests (whose editor test drives a pseudo-terminal
# with python3), and devscripts (dch for the changelog, debc and debdiff to
# look at what was built). The tests run in the build, so the test set
# comes with it.
package_packages="dpkg-dev build-essential debhelper git lintian autopkgtest python3 devscripts"
# bench/moddesc.sh times with hyperfine; bench/moddesc_sync.sh makes the
# syncs free with eatmydata; bench/startup.py starts dialog and whiptail
# beside pxsetup, as the yardsticks of a menu on the screen.
bench_packages="hyperfine eatmydata dialog whiptail"
# .ci/run: the sanitizer and fuzzer runtime of clang, the static checks,
# the manual pages' check, and the fresh-machine check (debootstrap, and
# python3 to drive its pseudo-terminal); the Debian package's check
# (the package set).
ci_packages="clang clang-format libclang-rt-dev cppcheck clang-tidy groff man-db debootstrap python3 $package_packages"

usage() {
    echo "usage: sh $me build|test|bench|package|ci" >&2
    exit 2
}

[ $# -eq 1 ] || usage
case "$1" in
build) wanted="$build_packages"; purpose="for building" ;;
test) wanted="$build_packages $test_packages"; purpose="for building and testing" ;;
bench) wanted="$build_packages $test_packages $bench_packages"; purpose="for building, testing and benchmarks" ;;
package) wanted="$build_packages $test_packages $package_packages"; purpose="for building the Debian package" ;;
ci) wanted="$build_packages $test_packages $ci_packages"; purpose="for building, testing and CI" ;;
*) usage ;;
esac

# Without apt: say what is needed by what it provides, and what of it this
# system seems to lack.
if ! command -v apt-get >/dev/null 2>&1 || ! command -v dpkg-query >/dev/null 2>&1; then
    lacking=""
    lack() { lacking="$lacking
  - $1"; }
    command -v cmake >/dev/null 2>&1 || lack "CMake 3.20 or later"
    command -v c++ >/dev/null 2>&1 || command -v g++ >/dev/null 2>&1 || command -v clang++ >/dev/null 2>&1 ||
        lack "a C++20 compiler (GCC 10 or later, or Clang 12 or later)"
    command -v make >/dev/null 2>&1 || lack "make"
    if command -v pkg-config >/dev/null 2>&1; then
        pkg-config --exists tinfo || lack "terminfo (libtinfo of ncurses) with its headers"
        if [ "$1" != build ]; then
            pkg-config --exists gtest || lack "GoogleTest"
            pkg-config --exists vterm || lack "libvterm with its headers"
            pkg-config --exists libxmp || lack "libxmp with its headers"
        fi
    else
        lack "pkg-config"
        lack "terminfo (libtinfo of ncurses) with its headers"
        [ "$1" = build ] || { lack "GoogleTest"; lack "libvterm with its headers"; lack "libxmp with its headers"; }
    fi
    if [ "$1" != build ]; then
        command -v setfacl >/dev/null 2>&1 || lack "setfacl and getfacl (acl)"
        command -v setfattr >/dev/null 2>&1 || lack "setfattr and getfattr (attr)"
        command -v tput >/dev/null 2>&1 || lack "tput and the terminfo entries of xterm, screen, tmux and linux"
        command -v tmux >/dev/null 2>&1 || lack "tmux"
        command -v strace >/dev/null 2>&1 || lack "strace"
    fi
    [ "$1" != bench ] || command -v hyperfine >/dev/null 2>&1 || lack "hyperfine"
    [ "$1" != bench ] || command -v eatmydata >/dev/null 2>&1 || lack "eatmydata"
    echo "$me: this system has no apt-get; install $purpose with its own package manager:" >&2
    echo "  CMake 3.20 or later, a C++20 compiler, make, pkg-config, terminfo (libtinfo) with its headers" >&2
    [ "$1" = build ] || echo "  for the tests also: GoogleTest, libvterm, libxmp, acl (setfacl), attr (setfattr), terminfo entries, tmux" >&2
    [ -z "$lacking" ] || echo "not found here:$lacking" >&2
    exit 1
fi

missing=""
for package in $wanted; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [ "$status" = installed ] || missing="$missing $package"
done
missing=${missing# }

if [ -z "$missing" ]; then
    echo "$me: everything $purpose is installed"
    exit 0
fi

# sudo only as it is (-n): a password prompt would read the terminal.
if [ "$(id -u)" -eq 0 ]; then
    as_root=""
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    as_root="sudo -n"
elif command -v sudo >/dev/null 2>&1 && id -Gn | tr ' ' '\n' | grep -qx -e sudo -e admin -e wheel; then
    echo "$me: missing $purpose: $missing" >&2
    echo "  sudo wants your password first: run  sudo -v  and then this script again" >&2
    echo "  (it asks for none itself, so that it reads nothing typed or pasted after it)" >&2
    exit 1
else
    echo "$me: missing $purpose: $missing" >&2
    echo "  install them as root:  apt-get update && apt-get install $missing" >&2
    echo "  (or as a user who may use sudo, run this script again)" >&2
    exit 1
fi

echo "$me: installing $purpose: $missing"
$as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
# shellcheck disable=SC2086 # one word per package
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
