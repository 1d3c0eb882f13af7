#!/usr/bin/env bash
# The Debian package: made by cpack from a build of the programs alone, made
# again elsewhere and compared byte for byte, clean for lintian --pedantic
# but for the original screen's spelling, installed, used and removed on a
# minimal Debian 12.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build-package -DBUILD_TESTING=OFF >/dev/null
bash tools/check-package.sh build-package
