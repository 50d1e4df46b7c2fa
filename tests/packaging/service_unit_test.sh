#!/bin/sh
# The monitor's user unit: systemd 252 reads every line of it without a warning, and it keeps
# what a service left running for months needs. Arguments: the unit, the built sondrel-cli.
set -u
unit=$1
cli=$2
fail() { echo "sondrel-monitor.service: $*" >&2; exit 1; }

if command -v systemd-analyze >/dev/null 2>&1; then
    dir=$(mktemp -d) || exit 1
    trap 'rm -rf "$dir"' EXIT
    # verify wants the program where ExecStart= names it: the built one stands in.
    sed "s|^ExecStart=sondrel-cli |ExecStart=$cli |" "$unit" > "$dir/sondrel-monitor.service"
    out=$(systemd-analyze verify --man=no "$dir/sondrel-monitor.service" 2>&1) ||
        fail "systemd-analyze verify failed: $out"
    [ -z "$out" ] || fail "systemd-analyze verify warned: $out"
elif [ "${CI:-}" = true ]; then
    fail "systemd-analyze is missing"
fi

# Key=value lines only, comments left out.
keys=$(grep -E '^[A-Za-z]+=' "$unit")
has() { printf '%s\n' "$keys" | grep -Eqx "$1" || fail "needs $1"; }
hasnt() { ! printf '%s\n' "$keys" | grep -q "^$1=" || fail "must not set $1="; }
has 'WantedBy=default.target'
has 'Restart=on-failure'
has 'RestartSec=[0-9]+'
has 'StartLimitIntervalSec=0'
has 'UMask=0077'
has 'MemoryMax=[0-9]+[KMG]?'
has 'TasksMax=[0-9]+'
has 'LimitNOFILE=[0-9]+'
# Nothing that leaves it dead after one bad start, waits for what a user manager never has,
# or takes the helper's file capability away.
for key in RestartPreventExitStatus NoNewPrivileges SystemCallFilter RestrictNamespaces \
           MemoryDenyWriteExecute CapabilityBoundingSet PrivateUsers; do
    hasnt "$key"
done
printf '%s\n' "$keys" | grep -q 'network-online.target' && fail "network-online.target does nothing in a user unit"
exit 0
