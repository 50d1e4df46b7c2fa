#pragma once

#include "Lab.h"

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// Running code as an unprivileged user inside the lab, and the lab's ping_group_range, which
// decides who may open ICMP and ICMPv6 datagram ("ping") sockets.
namespace lab {

struct LabUser {
    uid_t uid = 65534;         // nobody
    gid_t gid = 65534;         // nogroup
    std::vector<gid_t> groups; // supplementary groups; none by default
};

// Runs body in a forked child that has become the user with every capability gone: the
// bounding, ambient, inheritable, permitted and effective sets are empty and no_new_privs is
// set, so no program it starts gains file capabilities either. A program that carries file
// capabilities in its effective set (the system's ping: cap_net_raw=ep) then cannot be
// started at all (execve fails with EPERM): run a UserCopy of it instead. The child keeps the lab's
// namespaces; when its working directory is out of the user's reach it works in "/".
// Returns body's value as the child's exit status (125 when body throws, 126 when the child
// could not become the user). GoogleTest assertions in body do not reach the test: return a
// status instead.
int RunAsUser(const LabUser& user, const std::function<int()>& body);

// Runs a command line through /bin/sh as RunAsUser does; its status and output.
CommandResult AttemptAsUser(const LabUser& user, const std::string& command);

// True when the user can read (and, for a directory, enter) the path, every directory on the
// way included.
bool ReachableBy(const LabUser& user, const std::string& path);

// A copy of a file (a test program from a build tree the user cannot reach, or the system's
// ping without its file capability) in a fresh
// directory under /tmp that everyone may read; permissions are kept, extended attributes
// (file capabilities among them) are not. Removed again at the end.
class UserCopy {
public:
    explicit UserCopy(const std::string& file);
    ~UserCopy();
    UserCopy(const UserCopy&) = delete;
    UserCopy& operator=(const UserCopy&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string directory_;
    std::string path_;
};

// Sets the lab's net.ipv4.ping_group_range (per network namespace; it governs ICMPv6
// datagram sockets as well). "1 0", the kernel's default, allows no group.
void SetPingGroupRange(gid_t first, gid_t last);

// Allows exactly one group (or refuses every group) to open ping sockets until destroyed,
// then puts the range that was there back.
class PingGroups {
public:
    static PingGroups Allow(gid_t group) { return PingGroups(group, group); }
    static PingGroups RefuseAll() { return PingGroups(1, 0); }
    ~PingGroups();
    PingGroups(PingGroups&& other) noexcept;
    PingGroups(const PingGroups&) = delete;
    PingGroups& operator=(const PingGroups&) = delete;
    PingGroups& operator=(PingGroups&&) = delete;

private:
    PingGroups(gid_t first, gid_t last);
    std::string previous_;
};

} // namespace lab
