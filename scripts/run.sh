#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds, and starts Sondrel.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
exec "${SONDREL_BUILD_DIR:-$root/build}/app/sondrel" "$@"
