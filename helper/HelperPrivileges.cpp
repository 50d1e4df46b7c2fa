#include "HelperPrivileges.h"

#include <netinet/in.h>
#include <sys/capability.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace {

struct CapFree {
    void operator()(_cap_struct* caps) const { cap_free(caps); }
};
using Caps = std::unique_ptr<_cap_struct, CapFree>;

bool HasFlag(cap_t caps, cap_value_t cap, cap_flag_t flag) {
    cap_flag_value_t value = CAP_CLEAR;
    return cap_get_flag(caps, cap, flag, &value) == 0 && value == CAP_SET;
}

// Sets the process to exactly `permitted` (each flag listed) with `effective` on top.
bool SetCaps(const cap_value_t* permitted, int permittedCount, const cap_value_t* effective,
             int effectiveCount) {
    Caps caps(cap_init());
    if (!caps)
        return false;
    if (permittedCount > 0 &&
        cap_set_flag(caps.get(), CAP_PERMITTED, permittedCount, permitted, CAP_SET) != 0)
        return false;
    if (effectiveCount > 0 &&
        cap_set_flag(caps.get(), CAP_EFFECTIVE, effectiveCount, effective, CAP_SET) != 0)
        return false;
    return cap_set_proc(caps.get()) == 0;
}

bool OnlyNetRawPermittedNothingEffective() {
    Caps now(cap_get_proc());
    if (!now)
        return false;
    for (cap_value_t cap = 0; cap < cap_max_bits(); ++cap) {
        if (HasFlag(now.get(), cap, CAP_EFFECTIVE) || HasFlag(now.get(), cap, CAP_INHERITABLE))
            return false;
        if (cap != CAP_NET_RAW && HasFlag(now.get(), cap, CAP_PERMITTED))
            return false;
    }
    return true;
}

} // namespace

bool DropToNetRawOnly() {
    Caps start(cap_get_proc());
    if (!start)
        return false;
    const bool keepNetRaw = HasFlag(start.get(), CAP_NET_RAW, CAP_PERMITTED);

    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
        return false;

    // Only a process holding CAP_SETPCAP (started by root) can shrink its bounding set; one
    // started through the file capability cannot and needs not: it runs nothing else.
    if (HasFlag(start.get(), CAP_SETPCAP, CAP_PERMITTED)) {
        const cap_value_t setpcap[] = {CAP_SETPCAP};
        const cap_value_t both[] = {CAP_SETPCAP, CAP_NET_RAW};
        if (!SetCaps(both, keepNetRaw ? 2 : 1, setpcap, 1))
            return false;
        for (cap_value_t cap = 0; cap < cap_max_bits(); ++cap) {
            if (cap == CAP_NET_RAW)
                continue;
            if (cap_drop_bound(cap) != 0 && errno != EINVAL)
                return false;
        }
    }

    const cap_value_t netRaw[] = {CAP_NET_RAW};
    if (!SetCaps(netRaw, keepNetRaw ? 1 : 0, nullptr, 0))
        return false;
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    return OnlyNetRawPermittedNothingEffective();
}

namespace {

// One capset call, with the sets DropToNetRawOnly left: permitted CAP_NET_RAW and nothing
// else, effective as asked. Fails (EPERM) when CAP_NET_RAW is not permitted.
bool SetNetRawEffective(bool on) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    data[0].permitted = 1u << CAP_NET_RAW;
    data[0].effective = on ? 1u << CAP_NET_RAW : 0u;
    return capset(&header, data) == 0;
}

} // namespace

int OpenIcmpSocketWithNetRaw(int family) {
    if (family != AF_INET && family != AF_INET6)
        return -EAFNOSUPPORT;
    if (!SetNetRawEffective(true))
        return -EPERM;
    const int fd = ::socket(family, SOCK_RAW | SOCK_CLOEXEC,
                            family == AF_INET6 ? IPPROTO_ICMPV6 : IPPROTO_ICMP);
    const int error = errno;
    // Back to permitted only; a helper that cannot lower it again must not go on.
    if (!SetNetRawEffective(false))
        _exit(1);
    return fd >= 0 ? fd : -error;
}
