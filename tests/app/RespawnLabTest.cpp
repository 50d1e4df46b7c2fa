// Tools > Spawn starts a real, independent instance of the program: in the lab it comes up
// online and sends its own start-up probe, and it holds none of our sockets.
#include <QAction>

#include <gtest/gtest.h>

#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "Lab.h"
#include "LabPeer.h"
#include "RawSocketSource.h"
#include "RecordingSoundPlayer.h"
#include "sdMainForm.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kProbeAddress = "198.51.100.7";

// Socket inodes among a process's descriptors ("socket:[1234]").
std::set<std::string> SocketInodes(const std::string& pid) {
    std::set<std::string> inodes;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + pid + "/fd", error)) {
        const std::string target = fs::read_symlink(entry.path(), error).string();
        if (!error && target.rfind("socket:", 0) == 0)
            inodes.insert(target);
    }
    return inodes;
}

// Processes of this lab (its own PID namespace) running the given executable, but not us.
std::vector<pid_t> InstancesOf(const fs::path& executable) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = pid_t(std::stol(name));
        if (pid == ::getpid())
            continue;
        std::error_code linkError;
        if (fs::read_symlink(entry.path() / "exe", linkError) == executable)
            found.push_back(pid);
    }
    return found;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int Get() const { return fd_; }

private:
    int fd_;
};

TEST(RespawnLab, SecondInstanceStartsOnItsOwnAndProbesForItself) {
    SONDREL_REQUIRE_LAB();
    lab::WriteHosts(std::string("127.0.0.1\tlocalhost\n203.0.113.20\tsondrel-lab\n") +
                    kProbeAddress + "\twww.example.com\n");
    LabPeer peer;
    peer.Echo(kProbeAddress, 5);
    const fs::path executable = fs::canonical(SONDREL_EXECUTABLE);
    ASSERT_TRUE(InstancesOf(executable).empty());

    // A raw socket held open while the new instance starts: it must not get it.
    const Descriptor raw(OpenRawSocket(IPPROTO_ICMP, 64).fd);
    ASSERT_GE(raw.Get(), 0);

    TsdMainForm::Services services;
    services.Sound = std::make_unique<RecordingSoundPlayer>();
    services.ExecutableFile = QString::fromStdString(executable.string());
    auto form = std::make_unique<TsdMainForm>(std::move(services));
    ASSERT_EQ(peer.EchoRequestsTo(kProbeAddress).size(), 1u);
    const std::set<std::string> ours = SocketInodes("self");
    ASSERT_FALSE(ours.empty());

    form->Respawn1->trigger();
    ASSERT_TRUE(peer.WaitForEchoRequestsTo(kProbeAddress, 2, 30000));
    const auto requests = peer.EchoRequestsTo(kProbeAddress);
    // Another process: its own identifier.
    EXPECT_NE(requests[1].IdentifierLowByteFirst(), requests[0].IdentifierLowByteFirst());

    const std::vector<pid_t> spawned = InstancesOf(executable);
    ASSERT_EQ(spawned.size(), 1u);
    const pid_t child = spawned[0];
    EXPECT_EQ(requests[1].IdentifierLowByteFirst(), uint16_t(child & 0xFFFF));
    for (const std::string& inode : SocketInodes(std::to_string(child)))
        EXPECT_EQ(ours.count(inode), 0u) << inode << " is shared with the new instance";
    // Still running on its own after we have looked.
    EXPECT_EQ(::kill(child, 0), 0);

    ::kill(child, SIGKILL);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!InstancesOf(executable).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    form.reset();
}

} // namespace
