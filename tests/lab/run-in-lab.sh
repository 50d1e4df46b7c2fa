#!/usr/bin/env bash
# Runs one test command inside private network, mount, UTS and PID namespaces, so that the
# packets it sends cannot leave the machine and its changes to /etc/hosts, /etc/resolv.conf,
# the host name and /run/netns stay its own.
#
#   run-in-lab.sh [--hostname NAME] [--] COMMAND [ARGS...]
#
# Without root the test is skipped (exit 77), unless CI=true, where it fails: CI must run it.
set -euo pipefail

hostname=sondrel-lab
while [ $# -gt 0 ]; do
    case "$1" in
    --hostname) hostname=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
    esac
done
if [ $# -eq 0 ]; then
    echo "run-in-lab: no command given" >&2
    exit 2
fi

if [ "${SONDREL_LAB_STAGE:-}" != inside ]; then
    if [ "$(id -u)" -ne 0 ]; then
        if [ "${CI:-}" = true ]; then
            echo "run-in-lab: FAILED: the network lab needs root (private namespaces, TUN, veth)" \
                "and CI=true requires lab tests to run; run the suite as root." >&2
            exit 1
        fi
        echo "run-in-lab: SKIPPED: the network lab needs root (private namespaces, TUN, veth);" \
            "run the suite as root to include this test."
        exit 77
    fi
    # The lab dies with this script however it ends: a signal here kills unshare, the death
    # of this script kills unshare (--pdeathsig), unshare's death kills the namespace's first
    # process (--kill-child), and with it the kernel ends every process in the PID namespace.
    SONDREL_LAB_STAGE=inside setpriv --pdeathsig KILL -- \
        unshare --net --mount --uts --pid --fork --kill-child --mount-proc -- \
        "$0" --hostname "$hostname" -- "$@" &
    lab=$!
    trap 'kill -KILL "$lab" 2>/dev/null' TERM INT HUP
    set +e
    wait "$lab"
    rc=$?
    while kill -0 "$lab" 2>/dev/null; do
        wait "$lab"
        rc=$?
    done
    exit "$rc"
fi
unset SONDREL_LAB_STAGE

fail() {
    echo "run-in-lab: FAILED to set up the lab: $*" >&2
    exit 1
}

# Mounts made here must not reach the host.
mount --make-rprivate / || fail "mount --make-rprivate /"

ip link set lo up || fail "loopback up"
sysctl_set() { echo "$2" >"/proc/sys/${1//.//}" || fail "sysctl $1=$2"; }
sysctl_set net.ipv4.icmp_ratelimit 0
sysctl_set net.ipv4.icmp_msgs_per_sec 1000000
sysctl_set net.ipv4.icmp_msgs_burst 1000000
sysctl_set net.ipv4.conf.all.rp_filter 0
sysctl_set net.ipv4.conf.default.rp_filter 0
# IPv6 on, without duplicate address detection (it keeps new addresses tentative for
# seconds), and ICMPv6 errors without a rate limit.
sysctl_set net.ipv6.conf.all.disable_ipv6 0
sysctl_set net.ipv6.conf.default.disable_ipv6 0
sysctl_set net.ipv6.conf.all.accept_dad 0
sysctl_set net.ipv6.conf.default.accept_dad 0
sysctl_set net.ipv6.icmp.ratelimit 0

echo "$hostname" >/proc/sys/kernel/hostname || fail "host name $hostname"

# Names given to `ip netns add` stay private to this run.
mkdir -p /run/netns || fail "mkdir /run/netns"
mount -t tmpfs -o mode=755 lab-netns /run/netns || fail "tmpfs on /run/netns"

# Name services of the host must not answer for the lab: hide their sockets.
hidden=()
for dir in /run/nscd /var/run/nscd /run/systemd/resolve; do
    if [ -d "$dir" ] && ! mountpoint -q "$dir"; then
        mount -t tmpfs -o mode=755 lab-hide "$dir" || fail "tmpfs on $dir"
        hidden+=("$(readlink -f "$dir")")
    fi
done

# Private, writable /etc/hosts, /etc/resolv.conf and /etc/nsswitch.conf: bind-mount files of a scratch tmpfs over
# them. The scratch mount is detached afterwards; the bound files live on.
scratch=$(mktemp -d /tmp/sondrel-lab.XXXXXX) || fail "mktemp"
mount -t tmpfs -o mode=755 lab-etc "$scratch" || fail "tmpfs on $scratch"
printf '127.0.0.1\tlocalhost\n127.0.1.1\t%s\n' "$hostname" >"$scratch/hosts"
# Nothing listens on 127.0.0.1:53 here, so every DNS query fails at once.
printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' >"$scratch/resolv.conf"
# Host names come from /etc/hosts alone, so a name missing there does not exist (as a
# resolver's "no such name" would say) instead of failing for want of a name server.
[ -f /etc/nsswitch.conf ] || fail "no /etc/nsswitch.conf to make private"
{
    grep -v '^[[:space:]]*hosts:' /etc/nsswitch.conf || true
    echo 'hosts: files'
} >"$scratch/nsswitch.conf"
chmod 644 "$scratch/hosts" "$scratch/resolv.conf" "$scratch/nsswitch.conf"
for name in hosts resolv.conf nsswitch.conf; do
    target=$(readlink -f "/etc/$name" || true)
    [ -n "$target" ] || fail "cannot resolve /etc/$name"
    if [ ! -e "$target" ]; then
        # A link into a directory hidden above (systemd-resolved's): the file to bind over
        # can be made there without touching the host.
        case " ${hidden[*]} " in
        *" $(dirname "$target") "*) touch "$target" || fail "touch $target" ;;
        *) fail "/etc/$name points to missing $target" ;;
        esac
    fi
    mount --bind "$scratch/$name" "$target" || fail "bind /etc/$name"
done
umount -l "$scratch" && rmdir "$scratch"

export SONDREL_IN_LAB=1
export SONDREL_LAB_HOSTNAME="$hostname"

# Run the test as a child: this shell is the PID namespace's first process and reaps orphans.
# The test gets only stdin, stdout and stderr, whatever descriptors the caller leaked to us.
(
    for entry in /proc/$BASHPID/fd/*; do
        fd=${entry##*/}
        if [ "$fd" -gt 2 ]; then eval "exec $fd>&-" 2>/dev/null; fi
    done
    exec "$@"
) &
child=$!
trap 'kill -TERM "$child" 2>/dev/null' TERM INT
set +e
wait "$child"
rc=$?
# A signal handled by the trap interrupts wait; wait again for the real status.
while kill -0 "$child" 2>/dev/null; do
    wait "$child"
    rc=$?
done
exit "$rc"
