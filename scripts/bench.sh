#!/usr/bin/env bash
# Builds and runs the benchmarks; they print figures and never fail on speed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
# The start-up benchmark maps the real window on a virtual X server; the trace route
# benchmarks run the system's traceroute (also with -6) and mtr beside Sondrel, the echo
# benchmarks the system's ping (iputils-ping, from setup.sh), the WHOIS benchmark the system's
# whois client.
need=()
command -v Xvfb >/dev/null || need+=(xvfb xauth)
command -v traceroute >/dev/null || need+=(traceroute)
command -v mtr >/dev/null || need+=(mtr-tiny)
[ -x /usr/bin/whois ] || need+=(whois)
if [ ${#need[@]} -gt 0 ]; then
  sudo_cmd=(); [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
# The RDAP benchmark fetches the same documents with curl (installed by setup.sh).
# The fast scan's benchmark runs two sweeping tools beside it; the monitor's runs fping -l and
# the smokeping prober.
for tool in fping nmap prometheus-smokeping-prober; do
  if ! command -v "$tool" >/dev/null; then
    sudo_cmd=(); [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$tool"
  fi
done
"$root/scripts/build.sh" -DSONDREL_BUILD_BENCH=ON
build=${SONDREL_BUILD_DIR:-$root/build}
for b in "$build"/bench/*/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$root/tests/lab/run-in-lab.sh" "$b"
done
