#!/usr/bin/env bash
# The Debian packages: the source package and the binary one made from the
# last commit with dpkg-buildpackage, made again elsewhere and compared
# byte for byte, clean for lintian --pedantic, installed, tested with
# autopkgtest, used and removed on a minimal Debian 12
# (tools/check-package.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
bash tools/check-package.sh build-package
