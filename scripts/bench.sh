#!/usr/bin/env bash
# Builds and runs the benchmarks; they print figures and never fail on speed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
# The start-up benchmark maps the real window on a virtual X server.
# The WHOIS benchmark runs the system whois client beside the program.
missing=()
command -v Xvfb >/dev/null || missing+=(xvfb xauth)
[ -x /usr/bin/whois ] || missing+=(whois)
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=(); [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
"$root/scripts/build.sh" -DSONDREL_BUILD_BENCH=ON
build=${SONDREL_BUILD_DIR:-$root/build}
for b in "$build"/bench/*/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$root/tests/lab/run-in-lab.sh" "$b"
done
