// An unprivileged process (uid 65534, no capability) pinging through sondrel-icmp-helper, the
// way a user runs the window: the helper copy holds cap_net_raw+p, the pinging process none.
#include <gtest/gtest.h>

#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/capability.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "IdIcmpClient.h"
#include "Lab.h"
#include "LabPacket.h"
#include "LabPeer.h"
#include "RawSocketFailure.h"

namespace {

namespace fs = std::filesystem;

constexpr char kPeerHost[] = "198.51.100.9";

// A folder user 65534 can reach, on a file system that honours file capabilities.
class CapableScratch {
public:
    // Each parent is tried in order, and mkdtemp fills in the XXXXXX. A folder that fails Usable
    // is removed again, and its reason is added to why, so the exception lists every rejected
    // parent. A parent where mkdtemp itself fails is skipped without adding any reason.
    CapableScratch() {
        std::string why;
        for (const char* parent : {"/tmp", "/var/tmp", SONDREL_TEST_BINARY_DIR}) {
            std::string pattern = std::string(parent) + "/sondrel-helper.XXXXXX";
            if (::mkdtemp(pattern.data()) == nullptr)
                continue;
            dir_ = pattern;
            // dir_ must already be set here, because Usable and the Helper copy it makes both work
            // inside dir_.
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
        // The copy overwrites any earlier file of the same name, so the "probe" copy made by
        // Usable and later copies never clash. Mode 0755 lets user 65534 run the file, and the
        // capability is set only on the finished copy.
        const fs::path path = fs::path(dir_) / name;
        fs::copy_file(SONDREL_HELPER_PATH, path, fs::copy_options::overwrite_existing);
        ::chmod(path.c_str(), 0755);
        if (withCapability)
            SetNetRaw(path);
        return path;
    }

    // Scripts stand in for the helper in the failure tests, and one empty script is used only to
    // get a path inside the scratch folder.
    std::string Script(const std::string& name, const std::string& text) const {
        const fs::path path = fs::path(dir_) / name;
        std::ofstream(path) << text;
        ::chmod(path.c_str(), 0755);
        return path;
    }

private:
    static void SetNetRaw(const fs::path& path) {
        // Only the permitted set is asked for, not effective. The lab test later expects the
        // helper's CapPrm to show bit 13 (CAP_NET_RAW, 0x2000) and its CapEff to be zero. A failed
        // cap_set_file throws out of Helper rather than returning false.
        cap_t caps = cap_from_text("cap_net_raw+p");
        const int rc = cap_set_file(path.c_str(), caps);
        cap_free(caps);
        if (rc != 0)
            throw std::runtime_error("cap_set_file " + path.string());
    }

    // The folder is opened to other users, because mkdtemp creates it with mode 0700. A nosuid
    // mount is rejected first, since such mounts ignore file capabilities. Then a capable probe
    // copy is written and read back, and the folder counts only if the text reads exactly
    // "cap_net_raw=p".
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

// pings and reasons keep the child's printed order. self and helper map a /proc status field to
// its value, for example "CapEff:\t0000000000000000" becomes key "CapEff" with value
// "0000000000000000". seconds is the wall time of the whole child run.
struct Outcome {
    std::vector<std::string> pings;   // "HOST ok KIND TYPE FROM" or "HOST error MESSAGE"
    std::vector<std::string> reasons; // "HOST KIND ERRNO" for each socket that could not be had
    std::map<std::string, std::string> self, helper;
    double seconds = 0;
};

// The helper path is single-quoted in the command line so that lab::Output passes it as one
// argument. The timer wraps the whole child run, including helper start-up and every timeout.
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
        // std::ws drops the blank after the first word, so rest begins at the host or at the
        // status field name.
        std::getline(words >> std::ws, rest);
        if (who == "ping") {
            outcome.pings.push_back(rest);
        } else if (who == "reason") {
            outcome.reasons.push_back(rest);
        } else if (who == "self" || who == "helper") {
            // The value starts after the colon and any tabs or spaces. A field with nothing after
            // the colon is stored as an empty string.
            const size_t colon = rest.find(':');
            const size_t value = rest.find_first_not_of(" \t", colon + 1);
            (who == "self" ? outcome.self : outcome.helper)[rest.substr(0, colon)] =
                value == std::string::npos ? "" : rest.substr(value);
        }
    }
    return outcome;
}

// Every IPv4 packet on every interface of the lab, in and out, while it lives.
class Capture {
public:
    // A SOCK_DGRAM packet socket hands over each frame without its link-layer header, so the
    // stored bytes begin at the IP header. ETH_P_ALL sees both directions on every interface, and
    // the thread keeps only frames tagged ETH_P_IP.
    Capture() {
        fd_ = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ALL));
        if (fd_ < 0)
            throw std::runtime_error("AF_PACKET socket");
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                // The 20 ms poll timeout means stop_ is checked at least that often, so Stop
                // returns soon after it is called.
                if (::poll(&p, 1, 20) != 1)
                    continue;
                // 70000 bytes is more than the largest IPv4 datagram (65535), so no captured
                // packet is cut short.
                uint8_t bytes[70000];
                sockaddr_ll from{};
                socklen_t length = sizeof from;
                const ssize_t n = ::recvfrom(fd_, bytes, sizeof bytes, 0,
                                             reinterpret_cast<sockaddr*>(&from), &length);
                if (n > 0 && from.sll_protocol == htons(ETH_P_IP)) {
                    std::lock_guard lock(mutex_);
                    packets_.push_back(LabPacket{{bytes, bytes + n}, {}});
                }
            }
        });
    }
    // The thread is joined before fd_ is closed, so it never reads from a closed descriptor. Stop
    // can run twice, because the second call finds the thread no longer joinable.
    ~Capture() {
        Stop();
        ::close(fd_);
    }
    void Stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // A copy is returned under the lock, so callers can read the list while the thread may still
    // be appending.
    std::vector<LabPacket> Packets() {
        std::lock_guard lock(mutex_);
        return packets_;
    }

private:
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<LabPacket> packets_;
    std::thread thread_;
};

class UnprivilegedPing : public testing::Test {
protected:
    void SetUp() override {
        SONDREL_REQUIRE_LAB();
        // A fresh scratch folder is made for each test and removed when the fixture is destroyed.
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

    // There are three pings: loopback, then the peer twice with the same TTL.
    ASSERT_EQ(run.pings.size(), 3u);
    EXPECT_EQ(run.pings[0], "127.0.0.1 ok 0 0 127.0.0.1") << "the kernel's reply, not our request";
    EXPECT_EQ(run.pings[1], std::string(kPeerHost) + " ok 0 0 " + kPeerHost);
    EXPECT_EQ(run.pings[2], std::string(kPeerHost) + " ok 0 0 " + kPeerHost);
    const auto requests = peer.EchoRequestsTo(kPeerHost);
    // The peer saw exactly the two requests, and each carries TTL 5, which shows that --ttl
    // reached the sockets the helper made.
    ASSERT_EQ(requests.size(), 2u);
    for (const LabPacket& request : requests)
        EXPECT_EQ(request.Ttl(), 5);

    // The Uid line lists real, effective, saved and filesystem ids, so its first five characters
    // are the real uid.
    EXPECT_EQ(run.self["Uid"].substr(0, 5), "65534");
    EXPECT_EQ(run.self["CapEff"], "0000000000000000");
    EXPECT_EQ(run.self["CapPrm"], "0000000000000000");
    // These values come from the helper's own /proc status while it was still running: CAP_NET_RAW
    // is permitted but not effective, and no-new-privileges is set.
    EXPECT_EQ(run.helper["CapPrm"], "0000000000002000");
    EXPECT_EQ(run.helper["CapEff"], "0000000000000000");
    EXPECT_EQ(run.helper["NoNewPrivs"], "1");
}

// This builds the same "HOST KIND ERRNO" text that PingAsNobody stores for a "reason" line, always
// for the host 127.0.0.1.
std::string Reason(RawSocketFailure::Kind kind, int error = 0) {
    return "127.0.0.1 " + std::to_string(int(kind)) + " " + std::to_string(error);
}

// What the engine reports for each host, in unprivileged_ping's words, pinged here as root on
// raw sockets of the process's own.
std::vector<std::string> PingAsRoot(const std::vector<std::string>& hosts) {
    // The lines use the same format as unprivileged_ping's ping lines, minus the word "ping". The
    // 300 ms timeout matches the "--timeout 300" given to the unprivileged run, so timeouts
    // compare equal.
    TIdIcmpClient client;
    client.ReceiveTimeout = 300;
    std::vector<std::string> lines;
    for (const std::string& host : hosts) {
        client.Host = host;
        try {
            client.Ping();
            const TReplyStatus& r = client.LastReply();
            lines.push_back(host + " ok " + std::to_string(int(r.ReplyKind)) + " " +
                            std::to_string(int(r.MessageType)) + " " + r.FromAddress);
        } catch (const std::exception& e) {
            lines.push_back(host + " error " + e.what());
        }
    }
    return lines;
}

TEST_F(UnprivilegedPing, AUserWithNoRightsSeesWhatRootSees) {
    LabPeer peer;
    struct Case {
        std::string host;
        LabPeerScript script;
    };
    const std::vector<Case> cases = {
        {"198.51.100.41", {LabPeerAction::Echo(5, 50)}},
        {"198.51.100.42", {}},
        {"198.51.100.43", {LabPeerAction::Unreachable(3, "203.0.113.7")}},
        {"198.51.100.44", {LabPeerAction::TimeExceeded("198.51.100.1")}},
        {"198.51.100.45", {LabPeerAction::Redirect("198.51.100.1", "198.51.100.9")}},
        {"198.51.100.46",
         {LabPeerAction::UnrelatedEcho(), LabPeerAction::TimestampReply(),
          LabPeerAction::OtherSequence(), LabPeerAction::Truncated(28, 20)}},
        {"127.0.0.1", {}},
    };
    std::vector<std::string> hosts;
    for (const Case& c : cases) {
        // The peer is scripted only for its own addresses. Loopback is answered by the local
        // kernel.
        if (c.host.rfind("198.51.100.", 0) == 0)
            peer.Script(c.host, c.script);
        hosts.push_back(c.host);
    }
    const std::vector<std::string> root = PingAsRoot(hosts);
    std::string list;
    for (const std::string& host : hosts)
        list += " " + host;
    Outcome run =
        PingAsNobody(scratch_->Helper("sondrel-icmp-helper", true), "--timeout 300" + list);
    EXPECT_EQ(run.pings, root);
    EXPECT_EQ(run.self["CapEff"], "0000000000000000");
    EXPECT_EQ(root[1], "198.51.100.42 ok 2 0 0.0.0.0") << "the table covers a timeout";
    EXPECT_EQ(root[4], "198.51.100.45 error Non-echo type response received");
}

TEST_F(UnprivilegedPing, HelperWithoutTheCapabilityGivesCannotAllocateSocket) {
    // A copy without the capability still starts and answers requests, but it cannot open a raw
    // socket. Its status is still readable at the end, which shows it stayed running.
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
    // The unmount comes before any ASSERT, because a failed ASSERT leaves the test at once and
    // would otherwise leave the mount in place.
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
    // The three cases are a path that does not exist, a script that exits at once and a script
    // that sleeps 30 seconds. Each has a time bound, so the silent case must give up well before
    // the sleep ends.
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
        // An empty helper map means unprivileged_ping printed no helper status, either because
        // HelperPid was not positive or because the process's /proc status could not be read.
        EXPECT_TRUE(run.helper.empty()) << c.name << ": no helper left running";
    }
}

TEST_F(UnprivilegedPing, AUserWithNoRightsCannotMakeTheHelperDoMoreThanPing) {
    LabPeer peer;
    peer.Echo("198.51.100.32");
    peer.Echo("198.51.100.33");
    // A subnet of our own for a directed broadcast: 203.0.113.127.
    lab::VethPair veth("sondrelbc0", "203.0.113.1/25");
    const std::string helper = scratch_->Helper("sondrel-icmp-helper", true);
    Capture capture;
    const std::string output = lab::Output(std::string(HELPER_ATTACK_PATH) + " '" + helper +
                                           "' 198.51.100.33 198.51.100.32 203.0.113.127");
    // The capture is stopped once the child's output is complete, so the later checks see a fixed
    // set of packets.
    capture.Stop();

    std::map<std::string, std::string> attempts;
    unsigned identifier = 0, bystander = 0;
    // own and foreign start at -1, so if the output has no "datagrams" line, both checks below
    // fail.
    int own = -1, foreign = -1;
    std::istringstream lines(output);
    // The output is read word by word as "attempt NAME ERROR DESCRIPTORS", "identifier N",
    // "bystander N" and "datagrams OWN FOREIGN", and any other word is skipped.
    for (std::string word; lines >> word;) {
        if (word == "attempt") {
            std::string name, error, descriptors;
            lines >> name >> error >> descriptors;
            attempts[name] = error + " " + descriptors;
        } else if (word == "identifier") {
            lines >> identifier;
        } else if (word == "bystander") {
            lines >> bystander;
        } else if (word == "datagrams") {
            lines >> own >> foreign;
        }
    }
    // refused(e) builds the error number followed by zero descriptors. Even the two attempts
    // expected to succeed, "open" and "echo", must report zero descriptors.
    auto refused = [](int error) { return std::to_string(error) + " 0"; };
    const std::map<std::string, std::string> expected = {
        {"own-raw-socket", refused(EPERM)},
        {"old-descriptor-request", refused(EINVAL)},
        {"set-option-hdrincl", refused(EINVAL)},
        {"open-without-pair", refused(EBADF)}, // names no lane it has
        {"open", refused(0)},
        {"forged-source-udp", refused(EPERM)},
        {"forged-source-echo", refused(EPERM)},
        {"timestamp-request", refused(EPERM)},
        {"echo-reply", refused(EPERM)},
        {"echo-code-1", refused(EPERM)},
        {"other-identifier", refused(EPERM)},
        {"bad-checksum", refused(EPERM)},
        {"broadcast", refused(EACCES)},
        {"directed-broadcast", refused(EACCES)},
        {"multicast", refused(EACCES)},
        {"this-network", refused(EACCES)},
        {"oversized", refused(EMSGSIZE)},
        {"huge", refused(EMSGSIZE)},
        {"ttl-0", refused(EINVAL)},
        {"ttl-256", refused(EINVAL)},
        {"unknown-socket", refused(EBADF)},
        {"echo", refused(0)},
    };
    EXPECT_EQ(attempts, expected) << output;
    EXPECT_GE(own, 1) << "its own echo's reply came back";
    EXPECT_EQ(foreign, 0) << "nothing about another identifier";

    // The capture: the one well-formed echo went out; nothing forged, no other protocol, no
    // other ICMP type, no other identifier but the bystander's.
    ASSERT_NE(identifier, bystander);
    int ownEchoes = 0, bystanderEchoes = 0;
    for (const LabPacket& p : capture.Packets()) {
        const std::string where =
            p.Source() + " > " + p.Destination() + " proto " + std::to_string(p.Protocol());
        // No packet may leave with the forged source address.
        EXPECT_NE(p.Source(), "198.51.100.77") << where;
        if (p.Protocol() == IPPROTO_IGMP)
            continue; // the veth joining its groups
        ASSERT_EQ(p.Protocol(), IPPROTO_ICMP) << where;
        // Apart from IGMP, only echo requests (type 8) and echo replies (type 0) may appear.
        EXPECT_TRUE(p.IcmpType() == 0 || p.IcmpType() == 8)
            << where << " type " << int(p.IcmpType());
        if (p.IcmpType() != 8)
            continue;
        // The identifier and sequence are read low byte first, the same order the Echo builder
        // writes them.
        const unsigned id = p.IdentifierLowByteFirst();
        EXPECT_TRUE(p.IcmpChecksumValid()) << where;
        EXPECT_NE(p.Destination(), "203.0.113.127");
        EXPECT_NE(p.Destination(), "224.0.0.1");
        EXPECT_NE(p.Destination(), "255.255.255.255");
        // The bystander's echoes are only counted here. The checks below apply to the helper's
        // echoes alone.
        if (id == bystander) {
            ++bystanderEchoes;
            continue;
        }
        // The helper's echo carries its own identifier, never the one its user's pid gives.
        ++ownEchoes;
        EXPECT_NE(id, identifier) << where;
        // 777 is the only sequence number allowed on the helper's echo, and its only allowed
        // destination is 198.51.100.33.
        EXPECT_EQ(p.SequenceLowByteFirst(), 777);
        EXPECT_EQ(p.Destination(), "198.51.100.33");
    }
    EXPECT_EQ(ownEchoes, 1);
    EXPECT_GE(bystanderEchoes, 20) << "the other program pinged all along";
    std::printf("capture: %zu IPv4 packets, the attacker's echo requests %d, the other "
                "program's %d\n",
                capture.Packets().size(), ownEchoes, bystanderEchoes);
}
