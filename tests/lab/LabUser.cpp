/*
 * Lets tests run code and shell commands as an unprivileged user in a forked child, copy files to
 * where that user can reach them, and change the network namespace's ping_group_range for a scope.
 * StartAsUser forks, and the child calls BecomeUser, which sets groups and gid, empties every
 * capability set and sets no_new_privs before it takes the uid. The parent collects the status
 * through Wait. RunAsUser and AttemptAsUser share this path; AttemptAsUser also reads the child's
 * output from a pipe until the pipe closes. RunAsUser, AttemptAsUser and SetPingGroupRange first
 * call RequireLab, which throws unless InLab() holds. UserCopy and PingGroups undo their changes
 * in their destructors.
 */
#include "LabUser.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace lab {

namespace {

constexpr const char* kPingGroupRange = "/proc/sys/net/ipv4/ping_group_range";

// In the forked child: become the user with no capability in any set. False on any failure.
bool BecomeUser(const LabUser& user) {
    // Groups and gid change while the child still holds CAP_SETGID; an empty groups vector leaves
    // the child with no supplementary groups.
    if (setgroups(user.groups.size(), user.groups.data()) != 0)
        return false;
    if (setresgid(user.gid, user.gid, user.gid) != 0)
        return false;
    // The bounding set goes first (it needs CAP_SETPCAP): files can then grant nothing.
    for (int cap = 0; prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap)
        if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0)
            return false;
    // The ambient set is cleared explicitly so that nothing is carried into a program the body
    // starts.
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0)
        return false;
    // With no_new_privs set, a later execve cannot gain privilege from set-id bits or file
    // capabilities.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    // The uid changes last, because the steps above need capabilities that leaving uid 0 takes
    // away.
    if (setresuid(user.uid, user.uid, user.uid) != 0)
        return false;
    // Leaving uid 0 clears the permitted and effective sets; clear them all the same, for a
    // test that keeps uid 0 and only wants the capabilities gone.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 spreads the capability bits over two structs; both are zeroed, so capset empties
    // the effective, permitted and inheritable sets.
    __user_cap_data_struct data[2]{};
    // capget reads the sets back, and the loop below fails the child if any bit survived.
    if (syscall(SYS_capset, &header, data) != 0 || syscall(SYS_capget, &header, data) != 0)
        return false;
    for (const auto& d : data)
        if (d.effective || d.permitted || d.inheritable)
            return false;
    return true;
}

// Forks a child that becomes the user and runs body; the parent gets the child's pid.
pid_t StartAsUser(const LabUser& user, const std::function<int()>& body) {
    std::fflush(nullptr); // no buffered output written twice
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error(std::string("lab: fork: ") + std::strerror(errno));
    if (child != 0)
        return child;
    // 126 tells the caller that the child never became the user, so body did not run.
    if (!BecomeUser(user))
        _exit(126);
    // The working directory is kept when the user may search it; otherwise the child moves to "/".
    if (access(".", X_OK) != 0 && chdir("/") != 0)
        _exit(126);
    // 125 remains the status when body throws.
    int status = 125;
    try {
        status = body();
    } catch (...) {
    }
    std::fflush(nullptr);
    // _exit runs no atexit handlers, so the child's copy of the parent's state is never torn down.
    _exit(status);
}

int Wait(pid_t child) {
    int status = 0;
    // A wait interrupted by a signal is retried; any other error throws.
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            throw std::runtime_error(std::string("lab: waitpid: ") + std::strerror(errno));
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A killed child is reported as 128 plus the signal, the shell's convention: SIGKILL (9) gives
    // 137.
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

void RequireLab(const char* what) {
    if (!InLab())
        throw std::runtime_error(std::string("lab: ") + what +
                                 " refused outside the lab (SONDREL_IN_LAB is not 1)");
}

} // namespace

int RunAsUser(const LabUser& user, const std::function<int()>& body) {
    RequireLab("running as another user");
    return Wait(StartAsUser(user, body));
}

CommandResult AttemptAsUser(const LabUser& user, const std::string& command) {
    RequireLab("running as another user");
    // Close-on-exec drops the original pipe ends at exec; dup2's copies onto stdout and stderr
    // lose that flag and stay open for sh.
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("lab: pipe: ") + std::strerror(errno));
    pid_t child = -1;
    try {
        // The lambda runs only in the forked child, which holds its own copies of ends and
        // command.
        child = StartAsUser(user, [&] {
            if (dup2(ends[1], STDOUT_FILENO) < 0 || dup2(ends[1], STDERR_FILENO) < 0)
                return 126;
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            // 127 is returned only when execl itself fails.
            return 127;
        });
    } catch (...) {
        // If fork throws, both ends are closed before the exception goes on.
        close(ends[0]);
        close(ends[1]);
        throw;
    }
    // The parent closes its write end, so read returns 0 once the child and everything it started
    // have closed theirs.
    close(ends[1]);
    CommandResult result;
    char chunk[4096];
    for (;;) {
        // Reads are retried after EINTR; any other error, like end of file, ends the output.
        const ssize_t n = read(ends[0], chunk, sizeof chunk);
        if (n > 0)
            result.output.append(chunk, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(ends[0]);
    // The child is reaped only after the pipe is drained, so it cannot block on a full pipe while
    // the parent waits.
    result.status = Wait(child);
    return result;
}

bool ReachableBy(const LabUser& user, const std::string& path) {
    // access checks the real uid and gid, which are the user's in the child; 0 means reachable,
    // and any other status (125 and 126 included) gives false.
    return RunAsUser(user, [&] {
               struct stat info {};
               if (access(path.c_str(), R_OK) != 0 || stat(path.c_str(), &info) != 0)
                   return 1;
               // A directory also needs search permission before it counts as reachable.
               return S_ISDIR(info.st_mode) && access(path.c_str(), X_OK) != 0 ? 1 : 0;
           }) == 0;
}

UserCopy::UserCopy(const std::string& file) {
    namespace fs = std::filesystem;
    // mkdtemp replaces the XXXXXX in place and creates the directory with mode 0700.
    std::string pattern = (fs::temp_directory_path() / "sondrel-lab-user.XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("lab: mkdtemp " + pattern + ": " + std::strerror(errno));
    directory_ = pattern;
    try {
        // Mode 0755, so every user may list and enter the directory.
        fs::permissions(directory_, fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
        // Only the file name is kept, so the copy lies directly inside the new directory.
        path_ = (fs::path(directory_) / fs::path(file).filename()).string();
        fs::copy_file(file, path_);
        // Read permission is added for group and others; execute is added for them only when the
        // owner could already execute.
        auto perms =
            fs::status(path_).permissions() | fs::perms::group_read | fs::perms::others_read;
        if ((perms & fs::perms::owner_exec) != fs::perms::none)
            perms |= fs::perms::group_exec | fs::perms::others_exec;
        fs::permissions(path_, perms);
    } catch (...) {
        // On any failure the half-made directory is removed before the exception goes on.
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
        throw;
    }
}

UserCopy::~UserCopy() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

void SetPingGroupRange(gid_t first, gid_t last) {
    RequireLab("changing ping_group_range");
    std::ofstream out(kPingGroupRange);
    out << first << ' ' << last << '\n';
    // close flushes the write, so a write the kernel refuses shows in the stream state checked
    // next.
    out.close();
    if (!out)
        throw std::runtime_error(std::string("lab: cannot write ") + kPingGroupRange);
}

PingGroups::PingGroups(gid_t first, gid_t last) {
    // The old range is read before it is changed; if the read fails, previous_ stays empty and the
    // destructor restores nothing.
    std::ifstream in(kPingGroupRange);
    std::getline(in, previous_);
    SetPingGroupRange(first, last);
}

// The moved-from object is left empty, so only one destructor restores the range.
PingGroups::PingGroups(PingGroups&& other) noexcept : previous_(std::move(other.previous_)) {
    other.previous_.clear();
}

PingGroups::~PingGroups() {
    if (previous_.empty())
        return;
    std::ofstream out(kPingGroupRange);
    // The restore is not checked, because a destructor must not throw.
    out << previous_ << '\n';
}

} // namespace lab
