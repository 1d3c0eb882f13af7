#!/usr/bin/env bash
# The README's run and test commands, pasted as root on a minimal Debian 12
# made with debootstrap (tools/fresh-machine-check.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
bash tools/fresh-machine-check.sh
