#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

// Helpers for tests that run inside the network lab (run-in-lab.sh, registered with
// sondrel_add_lab_test): private network, mount, UTS and PID namespaces with a private
// /etc/hosts, /etc/resolv.conf (no reachable name server), /etc/nsswitch.conf (host names
// from /etc/hosts only), host name and /run/netns.
namespace lab {

// True inside the lab (run-in-lab.sh exports SONDREL_IN_LAB=1).
bool InLab();
// True when CI=true: there a test that cannot run in the lab fails instead of skipping.
bool UnderCi();

// Runs a command line through /bin/sh; throws std::runtime_error carrying the command, its
// exit status and its output (stdout and stderr) when it does not exit with 0.
void Run(const std::string& command);
// The same, returning the command's stdout and stderr.
std::string Output(const std::string& command);

// What a command that may fail did: its exit status (128 + signal when a signal ended it)
// and its stdout and stderr together.
struct CommandResult {
    int status = -1;
    std::string output;
};
// Runs a command line through /bin/sh and reports how it ended instead of throwing.
CommandResult Attempt(const std::string& command);

// Replace the lab's /etc/hosts and host name. Both throw outside the lab, so that a test
// never rewrites the machine's own.
void WriteHosts(const std::string& content);
void SetHostName(const std::string& name);
// Replaces the "hosts:" line of the lab's /etc/nsswitch.conf. The lab starts with "files":
// names missing from /etc/hosts do not exist. "files dns" sends them to the unreachable name
// server instead, for tests of a resolver that cannot be reached (EAI_AGAIN).
void SetHostsLookup(const std::string& sources);

// Runs body on a short-lived thread that has entered the named network namespace
// (`ip netns add` name). Sockets made there stay in that namespace after the thread ends,
// so a test can open a server socket inside a router or end host namespace and serve it from
// its own threads. Exceptions of body are passed on.
void InNamespace(const std::string& netns, const std::function<void()>& body);

// Drops CAP_NET_RAW from every capability set of the calling process (call it in a forked
// child): afterwards it may not open raw sockets, as an unprivileged user. False on failure.
bool DropRawSocketRight();

// Clears CAP_NET_RAW from the calling thread's effective set until destroyed (the permitted
// set keeps it, so it comes back): the thread's own raw sockets are refused as a user's are,
// and the engine goes through sondrel-icmp-helper. Other threads keep the right.
class WithoutRawSocketRight {
public:
    WithoutRawSocketRight();
    ~WithoutRawSocketRight();
    WithoutRawSocketRight(const WithoutRawSocketRight&) = delete;
    WithoutRawSocketRight& operator=(const WithoutRawSocketRight&) = delete;
};

// A veth pair with an address (IPv4, or IPv6 usable at once) on its first end, both ends up;
// removed again at the end.
class VethPair {
public:
    VethPair(const std::string& name, const std::string& addressWithPrefix);
    ~VethPair();
    VethPair(const VethPair&) = delete;
    VethPair& operator=(const VethPair&) = delete;

private:
    std::string name_;
};

} // namespace lab

// Put first in a test (or SetUp) that needs the lab: outside it the test skips, or fails when
// CI=true, with a message saying why.
#define SONDREL_REQUIRE_LAB()                                                                      \
    do {                                                                                           \
        if (!::lab::InLab()) {                                                                     \
            if (::lab::UnderCi())                                                                  \
                GTEST_FAIL() << "needs the network lab (run through run-in-lab.sh as root); "      \
                                "CI=true requires it to run";                                      \
            else                                                                                   \
                GTEST_SKIP() << "needs the network lab (run through run-in-lab.sh as root)";       \
        }                                                                                          \
    } while (0)
