/*
 * Gives lab tests shell commands that report or throw on failure, plus guarded rewrites of the
 * lab's /etc/hosts, host name and /etc/nsswitch.conf. It also provides a way to run code inside a
 * named network namespace, control of CAP_NET_RAW, and veth pairs tied to an object's life. Each
 * rewrite first calls RequireLab, so outside the lab it throws before touching anything. Output
 * and Run build on Attempt, and the two classes undo their change in destructors that swallow
 * errors.
 */
#include "Lab.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace lab {

bool InLab() {
    const char* value = std::getenv("SONDREL_IN_LAB");
    // Only the exact text "1" counts; an unset variable or any other value means outside.
    return value && std::string(value) == "1";
}

bool UnderCi() {
    const char* value = std::getenv("CI");
    return value && std::string(value) == "true";
}

CommandResult Attempt(const std::string& command) {
    // The prefix makes the shell send stderr into the same pipe for the rest of the line, so
    // output holds both streams.
    const std::string line = "exec 2>&1; " + command;
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("lab: cannot start: " + command + ": " + std::strerror(errno));
    CommandResult result;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        result.output.append(chunk, n);
    // status stays -1 when pclose fails or the child neither exited nor died by a signal. A child
    // killed by signal 9 reports 137.
    const int status = pclose(pipe);
    if (status != -1 && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (status != -1 && WIFSIGNALED(status))
        result.status = 128 + WTERMSIG(status);
    return result;
}

std::string Output(const std::string& command) {
    CommandResult result = Attempt(command);
    if (result.status != 0) {
        // Statuses of 128 and above, and -1, are all reported as an abnormal end.
        const std::string how = result.status >= 0 && result.status < 128
                                    ? "exit status " + std::to_string(result.status)
                                    : "abnormal end";
        throw std::runtime_error("lab: command failed (" + how + "): " + command + "\n" +
                                 result.output);
    }
    // The result is discarded, so its output is moved out rather than copied.
    return std::move(result.output);
}

void Run(const std::string& command) {
    Output(command);
}

namespace {

void RequireLab(const char* what) {
    if (!InLab())
        throw std::runtime_error(std::string("lab: ") + what +
                                 " refused outside the lab (SONDREL_IN_LAB is not 1)");
}

} // namespace

void WriteHosts(const std::string& content) {
    RequireLab("rewriting /etc/hosts");
    // Write in place: /etc/hosts is a bind mount, so it cannot be replaced by a rename.
    std::ofstream out("/etc/hosts", std::ios::trunc);
    out << content;
    out.close();
    // close flushes the stream, so this check catches a failed open as well as a failed write.
    if (!out)
        throw std::runtime_error("lab: cannot write /etc/hosts");
}

void SetHostName(const std::string& name) {
    RequireLab("setting the host name");
    // The lab's private UTS namespace keeps this change from reaching the machine's own name.
    if (sethostname(name.data(), name.size()) != 0)
        throw std::runtime_error("lab: sethostname(" + name + "): " + std::strerror(errno));
}

void SetHostsLookup(const std::string& sources) {
    RequireLab("changing /etc/nsswitch.conf");
    std::ifstream in("/etc/nsswitch.conf");
    std::string text, line;
    while (std::getline(in, line)) {
        const auto start = line.find_first_not_of(" \t");
        // Every existing hosts: line is dropped, including indented ones, and a single new one is
        // appended. Repeated calls therefore never stack lines, and a missing file yields just the
        // new line.
        if (start == std::string::npos || line.compare(start, 6, "hosts:") != 0)
            text += line + "\n";
    }
    text += "hosts: " + sources + "\n";
    std::ofstream out("/etc/nsswitch.conf", std::ios::trunc); // a bind mount: write in place
    out << text;
    out.close();
    if (!out)
        throw std::runtime_error("lab: cannot write /etc/nsswitch.conf");
}

void InNamespace(const std::string& netns, const std::function<void()>& body) {
    std::exception_ptr failure;
    // setns moves only the calling thread, so a fresh thread enters the namespace and the caller's
    // thread stays where it was.
    std::thread worker([&] {
        try {
            const std::string path = "/run/netns/" + netns;
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                throw std::runtime_error("lab: cannot open " + path + ": " + std::strerror(errno));
            const int entered = setns(fd, CLONE_NEWNET);
            // errno is saved before close can overwrite it.
            const int error = errno;
            close(fd);
            if (entered != 0)
                throw std::runtime_error("lab: setns(" + netns + "): " + std::strerror(error));
            body();
        } catch (...) {
            // An exception cannot leave the thread, so it is captured here and rethrown on the
            // caller after join.
            failure = std::current_exception();
        }
    });
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

bool DropRawSocketRight() {
    // This call's result is not checked; only capset decides the return value.
    prctl(PR_CAPBSET_DROP, CAP_NET_RAW, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    for (auto& d : data) {
        // Effective must lose the bit together with permitted, because capset refuses an effective
        // set that is not a subset of permitted.
        d.effective &= ~(1u << CAP_NET_RAW);
        d.permitted &= ~(1u << CAP_NET_RAW);
        d.inheritable &= ~(1u << CAP_NET_RAW);
    }
    return syscall(SYS_capset, &header, data) == 0;
}

namespace {

// capget/capset act on the calling thread only.
void SetEffectiveNetRaw(bool on) {
    // CAP_NET_RAW is below 32, so only the first data word is touched.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        throw std::runtime_error("lab: capget failed");
    if (on)
        data[0].effective |= 1u << CAP_NET_RAW;
    else
        data[0].effective &= ~(1u << CAP_NET_RAW);
    if (syscall(SYS_capset, &header, data) != 0)
        throw std::runtime_error("lab: capset failed");
}

} // namespace

WithoutRawSocketRight::WithoutRawSocketRight() {
    // Only the effective set is cleared, which lets the destructor raise the bit again from
    // permitted.
    SetEffectiveNetRaw(false);
}

WithoutRawSocketRight::~WithoutRawSocketRight() {
    // A destructor must not throw; if capset fails, the thread stays without the right.
    try {
        SetEffectiveNetRaw(true);
    } catch (...) {
    }
}

VethPair::VethPair(const std::string& name, const std::string& addressWithPrefix) : name_(name) {
    // The peer end is named after the first with "p" appended. If either name is taken, Run throws
    // and no object is made.
    Run("ip link add " + name + " type veth peer name " + name + "p");
    // An IPv6 address skips duplicate address detection: it would stay tentative, unusable,
    // for a second or more.
    const bool v6 = addressWithPrefix.find(':') != std::string::npos;
    Run("ip addr add " + addressWithPrefix + " dev " + name + (v6 ? " nodad" : ""));
    Run("ip link set " + name + " up && ip link set " + name + "p up");
}

VethPair::~VethPair() {
    try {
        // Deleting one veth end removes its peer as well, so a single command cleans up both ends.
        Run("ip link del " + name_);
    } catch (...) {
    }
}

} // namespace lab
