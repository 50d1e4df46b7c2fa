#!/usr/bin/env bash
# Builds the Debian package into build-package/ (or $SONDREL_PACKAGE_DIR) and prints its
# path. Install it with: sudo apt install ./build-package/sondrel_<version>_<arch>.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SONDREL_PACKAGE_DIR:-$root/build-package}
"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSONDREL_BUILD_TESTS=OFF \
  -DSONDREL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j2
cd "$build"
cpack -G DEB >/dev/null
ls "$build"/sondrel_*.deb
