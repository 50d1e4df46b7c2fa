#!/usr/bin/env bash
# Builds and runs the benchmarks; they print figures and never fail on speed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" -DSONDREL_BUILD_BENCH=ON
build=${SONDREL_BUILD_DIR:-$root/build}
for b in "$build"/bench/*/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$root/tests/lab/run-in-lab.sh" "$b"
done
