#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds, gives the built raw-socket helper (and only it) the
# capability for raw sockets, and starts Sondrel as the invoking user. Run through sudo, the
# build and the window run as SUDO_USER; run as root without sudo, everything stays root.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SONDREL_BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"

as_user=()
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    uid=$(id -u "$SUDO_USER")
    home=$(getent passwd "$SUDO_USER" | cut -d: -f6)
    user_env=(HOME="$home" USER="$SUDO_USER" LOGNAME="$SUDO_USER")
    [ -d "/run/user/$uid" ] && user_env+=(XDG_RUNTIME_DIR="/run/user/$uid")
    # Leaving uid 0 drops every capability; the bounding set stays, so the helper's file
    # capability still works.
    as_user=(setpriv --reuid="$uid" --regid="$(id -g "$SUDO_USER")" --init-groups
             --inh-caps=-all env "${user_env[@]}")
fi

"${as_user[@]}" "$root/scripts/build.sh"

helper="$build/app/sondrel-icmp-helper"
setcap=$(command -v setcap || echo /usr/sbin/setcap)
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
if ! "${sudo_cmd[@]}" "$setcap" cap_net_raw+p "$helper"; then
    echo "run: could not give the helper the raw-socket capability; pings will fail with" \
        "\"Cannot allocate socket.\". Run: sudo $setcap cap_net_raw+p $helper" >&2
elif findmnt -n -o OPTIONS -T "$helper" | tr , '\n' | grep -qx nosuid; then
    echo "run: $helper lies on a file system mounted nosuid, which ignores file" \
        "capabilities; build elsewhere (SONDREL_BUILD_DIR) for pings to work." >&2
fi

exec "${as_user[@]}" "$build/app/sondrel" "$@"
