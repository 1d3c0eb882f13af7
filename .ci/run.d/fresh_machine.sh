#!/usr/bin/env bash
# Every set-up block of the README (build and start, tests, install, the
# Debian package and its install), pasted in its order as root on a minimal
# Debian 12 made with debootstrap (tools/fresh-machine-check.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
bash tools/fresh-machine-check.sh
