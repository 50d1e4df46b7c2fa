// An unprivileged process (uid 65534, no capability) pinging through sondrel-icmp-helper, the
// way a user runs the window: the helper copy holds cap_net_raw+p, the pinging process none.
#include <gtest/gtest.h>

#include <sys/capability.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Lab.h"
#include "LabPeer.h"
#include "RawSocketFailure.h"

namespace {

namespace fs = std::filesystem;

constexpr char kPeerHost[] = "198.51.100.9";

// A folder user 65534 can reach, on a file system that honours file capabilities.
class CapableScratch {
public:
    CapableScratch() {
        std::string why;
        for (const char* parent : {"/tmp", "/var/tmp", SONDREL_TEST_BINARY_DIR}) {
            std::string pattern = std::string(parent) + "/sondrel-helper.XXXXXX";
            if (::mkdtemp(pattern.data()) == nullptr)
                continue;
            dir_ = pattern;
            if (Usable(why))
                return;
            fs::remove_all(dir_);
            dir_.clear();
        }
        throw std::runtime_error("no folder where file capabilities work: " + why);
    }
    ~CapableScratch() {
        if (!dir_.empty())
            fs::remove_all(dir_);
    }
    CapableScratch(const CapableScratch&) = delete;
    CapableScratch& operator=(const CapableScratch&) = delete;

    // A copy of the built helper, with cap_net_raw+p or without any capability.
    std::string Helper(const std::string& name, bool withCapability) const {
        const fs::path path = fs::path(dir_) / name;
        fs::copy_file(SONDREL_HELPER_PATH, path, fs::copy_options::overwrite_existing);
        ::chmod(path.c_str(), 0755);
        if (withCapability)
            SetNetRaw(path);
        return path;
    }

    std::string Script(const std::string& name, const std::string& text) const {
        const fs::path path = fs::path(dir_) / name;
        std::ofstream(path) << text;
        ::chmod(path.c_str(), 0755);
        return path;
    }

private:
    static void SetNetRaw(const fs::path& path) {
        cap_t caps = cap_from_text("cap_net_raw+p");
        const int rc = cap_set_file(path.c_str(), caps);
        cap_free(caps);
        if (rc != 0)
            throw std::runtime_error("cap_set_file " + path.string());
    }

    bool Usable(std::string& why) const {
        ::chmod(dir_.c_str(), 0755);
        struct statvfs vfs {};
        if (::statvfs(dir_.c_str(), &vfs) != 0 || (vfs.f_flag & ST_NOSUID) != 0) {
            why += dir_ + " is mounted nosuid; ";
            return false;
        }
        const std::string probe = Helper("probe", true);
        cap_t read = cap_get_file(probe.c_str());
        char* text = read ? cap_to_text(read, nullptr) : nullptr;
        const bool ok = text && std::string(text) == "cap_net_raw=p";
        if (!ok)
            why += dir_ + " keeps no capability (" + (text ? text : "none") + "); ";
        cap_free(text);
        cap_free(read);
        return ok;
    }

    std::string dir_;
};

struct Outcome {
    std::vector<std::string> pings;   // "HOST ok KIND TYPE FROM" or "HOST error MESSAGE"
    std::vector<std::string> reasons; // "HOST KIND ERRNO" for each socket that could not be had
    std::map<std::string, std::string> self, helper;
    double seconds = 0;
};

Outcome PingAsNobody(const std::string& helper, const std::string& arguments) {
    const auto start = std::chrono::steady_clock::now();
    const std::string output =
        lab::Output(std::string(UNPRIVILEGED_PING_PATH) + " '" + helper + "' " + arguments);
    Outcome outcome;
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string who, rest;
        words >> who;
        std::getline(words >> std::ws, rest);
        if (who == "ping") {
            outcome.pings.push_back(rest);
        } else if (who == "reason") {
            outcome.reasons.push_back(rest);
        } else if (who == "self" || who == "helper") {
            const size_t colon = rest.find(':');
            const size_t value = rest.find_first_not_of(" \t", colon + 1);
            (who == "self" ? outcome.self : outcome.helper)[rest.substr(0, colon)] =
                value == std::string::npos ? "" : rest.substr(value);
        }
    }
    return outcome;
}

class UnprivilegedPing : public testing::Test {
protected:
    void SetUp() override {
        SONDREL_REQUIRE_LAB();
        scratch_ = std::make_unique<CapableScratch>();
    }
    std::unique_ptr<CapableScratch> scratch_;
};

} // namespace

TEST_F(UnprivilegedPing, PingsLoopbackAndPeerThroughTheHelperWithNoCapabilityOfItsOwn) {
    LabPeer peer;
    peer.Echo(kPeerHost);
    const std::string helper = scratch_->Helper("sondrel-icmp-helper", true);
    // TTL 5 on every socket the helper hands over: two echoes to the peer, two sockets.
    Outcome run =
        PingAsNobody(helper, std::string("--ttl 5 127.0.0.1 ") + kPeerHost + " " + kPeerHost);

    ASSERT_EQ(run.pings.size(), 3u);
    EXPECT_EQ(run.pings[0], "127.0.0.1 ok 0 8 127.0.0.1") << "own request seen on loopback";
    EXPECT_EQ(run.pings[1], std::string(kPeerHost) + " ok 0 0 " + kPeerHost);
    EXPECT_EQ(run.pings[2], std::string(kPeerHost) + " ok 0 0 " + kPeerHost);
    const auto requests = peer.EchoRequestsTo(kPeerHost);
    ASSERT_EQ(requests.size(), 2u);
    for (const LabPacket& request : requests)
        EXPECT_EQ(request.Ttl(), 5);

    EXPECT_EQ(run.self["Uid"].substr(0, 5), "65534");
    EXPECT_EQ(run.self["CapEff"], "0000000000000000");
    EXPECT_EQ(run.self["CapPrm"], "0000000000000000");
    EXPECT_EQ(run.helper["CapPrm"], "0000000000002000");
    EXPECT_EQ(run.helper["CapEff"], "0000000000000000");
    EXPECT_EQ(run.helper["NoNewPrivs"], "1");
}

std::string Reason(RawSocketFailure::Kind kind, int error = 0) {
    return "127.0.0.1 " + std::to_string(int(kind)) + " " + std::to_string(error);
}

TEST_F(UnprivilegedPing, HelperWithoutTheCapabilityGivesCannotAllocateSocket) {
    const std::string helper = scratch_->Helper("sondrel-icmp-helper", false);
    Outcome run = PingAsNobody(helper, "127.0.0.1");
    ASSERT_EQ(run.pings.size(), 1u);
    EXPECT_EQ(run.pings[0], "127.0.0.1 error Cannot allocate socket.");
    EXPECT_EQ(run.reasons,
              std::vector<std::string>{Reason(RawSocketFailure::Kind::HelperLacksRight, EPERM)});
    EXPECT_EQ(run.helper["CapPrm"], "0000000000000000") << "helper keeps running, answers EPERM";
}

TEST_F(UnprivilegedPing, HelperOnANosuidMountIsToldApart) {
    // Its capability is set, but the mount ignores it.
    const fs::path dir = scratch_->Script("unused", "") + ".nosuid";
    fs::create_directory(dir);
    lab::Run("mount -t tmpfs -o nosuid,mode=0755 sondrel-nosuid '" + dir.string() + "'");
    const fs::path helper = dir / "sondrel-icmp-helper";
    fs::copy_file(SONDREL_HELPER_PATH, helper);
    ::chmod(helper.c_str(), 0755);
    cap_t caps = cap_from_text("cap_net_raw+p");
    const int set = cap_set_file(helper.c_str(), caps);
    cap_free(caps);
    Outcome run;
    if (set == 0)
        run = PingAsNobody(helper, "127.0.0.1");
    lab::Run("umount '" + dir.string() + "'");
    ASSERT_EQ(set, 0) << "tmpfs keeps no capability here";
    ASSERT_EQ(run.pings.size(), 1u);
    EXPECT_EQ(run.pings[0], "127.0.0.1 error Cannot allocate socket.");
    EXPECT_EQ(run.reasons,
              std::vector<std::string>{Reason(RawSocketFailure::Kind::HelperOnNosuidMount, EPERM)});
}

TEST_F(UnprivilegedPing, MissingDyingOrHangingHelperGivesCannotAllocateSocketInTime) {
    using Kind = RawSocketFailure::Kind;
    struct Case {
        const char* name;
        std::string helper;
        double atMostSeconds;
        std::string reason;
    };
    const Case cases[] = {
        {"missing", "/nonexistent/sondrel-icmp-helper", 1.5,
         Reason(Kind::HelperNotStarted, ENOENT)},
        {"ends at once", scratch_->Script("quits", "#!/bin/sh\nexit 0\n"), 1.5,
         Reason(Kind::HelperEnded)},
        {"never answers", scratch_->Script("hangs", "#!/bin/sh\nexec sleep 30\n"), 4.0,
         Reason(Kind::HelperSilent)},
    };
    for (const Case& c : cases) {
        Outcome run = PingAsNobody(c.helper, "127.0.0.1");
        ASSERT_EQ(run.pings.size(), 1u) << c.name;
        EXPECT_EQ(run.pings[0], "127.0.0.1 error Cannot allocate socket.") << c.name;
        EXPECT_EQ(run.reasons, std::vector<std::string>{c.reason}) << c.name;
        EXPECT_LT(run.seconds, c.atMostSeconds) << c.name;
        EXPECT_TRUE(run.helper.empty()) << c.name << ": no helper left running";
    }
}
