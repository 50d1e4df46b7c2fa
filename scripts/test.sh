#!/usr/bin/env bash
# Sets up a fresh Debian machine, checks the code's format, builds, and runs the whole suite
# through CTest.
# Lab tests need root (network namespaces); without it they skip, under CI=true they fail.
# Then fuzzes the datagram decoder, the helper's request parser, the WHOIS answer splitter,
# the RDAP document renderer and the readers of typed text for 20 seconds each
# (scripts/fuzz.sh; clang build in build-fuzz).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/format-check.sh"
"$root/scripts/build.sh" -DSONDREL_BUILD_TESTS=ON
cd "${SONDREL_BUILD_DIR:-$root/build}"
ctest --output-on-failure -j2 --timeout 600
"$root/scripts/fuzz.sh"
