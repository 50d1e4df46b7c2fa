// Start-up of the main window on lab machines: private host name, /etc/hosts and
// interfaces, and a scripted peer answering the start-up probe.
#include <QAction>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "Lab.h"
#include "LabPeer.h"
#include "LineMemo.h"
#include "RecordingSoundPlayer.h"
#include "sdMainForm.h"

namespace fs = std::filesystem;

namespace {

using lab::VethPair;

constexpr const char* kProbeAddress = "198.51.100.7";

class StartupLab : public testing::Test {
protected:
    void SetUp() override {
        SONDREL_REQUIRE_LAB();
        lab::SetHostName("sondrel-lab");
        // A fresh working directory: the marker file and any stray file are looked for here.
        dir_ = fs::temp_directory_path() /
               ("sondrel-startup-" + std::to_string(::getpid()) + "-" + std::to_string(++runs_));
        fs::create_directories(dir_);
        // The previous working directory is kept so TearDown can return there before deleting the
        // folder.
        previous_ = fs::current_path();
        fs::current_path(dir_);
    }

    void TearDown() override {
        // The window is destroyed first, so any history file it writes on closing exists before
        // the checks below look for it.
        Form.reset();
        // dir_ stays empty when SetUp ended before making the folder. In that case there is
        // nothing to restore or remove.
        if (dir_.empty())
            return;
        fs::current_path(previous_);
        // No run may leave iphist.dat in the test folder, the previous directory or HOME.
        EXPECT_FALSE(fs::exists(dir_ / "iphist.dat"));
        EXPECT_FALSE(fs::exists(previous_ / "iphist.dat"));
        if (const char* home = std::getenv("HOME")) {
            EXPECT_FALSE(fs::exists(fs::path(home) / "iphist.dat"));
        }
        fs::remove_all(dir_);
    }

    void Start() {
        TsdMainForm::Services services;
        services.Sound = std::make_unique<RecordingSoundPlayer>();
        // Only the sound service is given. Every other service is left as the Services default.
        Form = std::make_unique<TsdMainForm>(std::move(services));
    }

    void ExpectOnline(const std::string& address) {
        const QString text = QString::fromStdString(address);
        EXPECT_EQ(Form->AddressEdit->text(), text);
        EXPECT_TRUE(Form->PingBtn->isEnabled());
        EXPECT_TRUE(Form->Ping1->isEnabled());
        EXPECT_TRUE(Form->ResultsMemo->Lines().isEmpty());
        EXPECT_EQ(Form->StatusText(), QStringLiteral(" Local IP address: ") + text);
        EXPECT_EQ(Form->IPWatch.LocalAddress(), address);
        EXPECT_TRUE(Form->IPWatch.Online());
        // After the probe the client is set for host pings.
        EXPECT_EQ(Form->ICMP->ReceiveTimeout, 5000);
        EXPECT_EQ(Form->ICMP->Host, "");
    }

    void ExpectOffline(const std::string& address) {
        // Offline clears the address box and disables the Ping button, while the Ping menu item
        // stays enabled and sound effects are off.
        EXPECT_EQ(Form->StatusText(), QStringLiteral(" Status: Offline"));
        EXPECT_TRUE(Form->AddressEdit->text().isEmpty());
        EXPECT_FALSE(Form->PingBtn->isEnabled());
        EXPECT_TRUE(Form->Ping1->isEnabled());
        EXPECT_FALSE(Form->UseSoundEffects->isChecked()); // even without a marker file
        // With no probe the client keeps 4000, while the run state still holds 5000 for host
        // pings.
        EXPECT_EQ(Form->ICMP->ReceiveTimeout, 4000);      // no probe, no host ping timeout
        EXPECT_FALSE(Form->IPWatch.Online());
        EXPECT_EQ(Form->IPWatch.LocalAddress(), address);
        EXPECT_EQ(Form->RunState.ping.hostPingTimeout, 5000);
    }

    std::unique_ptr<TsdMainForm> Form;

private:
    fs::path dir_, previous_;
    // Shared by every test in the process and only ever incremented, so folder names never repeat.
    static inline int runs_ = 0;
};

enum class Probe { Answers, Silent, DoesNotResolve };

struct ProbeCase {
    const char* what;
    Probe probe;
};

// Gives googletest the case's description when it prints a parameter.
void PrintTo(const ProbeCase& c, std::ostream* out) {
    *out << c.what;
}

class StartupProbe : public StartupLab, public testing::WithParamInterface<ProbeCase> {};

TEST_P(StartupProbe, OnlineWindowIsReadyWhateverTheProbeMet) {
    const Probe probe = GetParam().probe;
    std::string hosts = "127.0.0.1\tlocalhost\n203.0.113.20\tsondrel-lab\n";
    if (probe != Probe::DoesNotResolve)
        hosts += std::string(kProbeAddress) + "\twww.example.com\n";
    lab::WriteHosts(hosts);
    LabPeer peer;
    // Only the answering case replies. The other two keep the peer silent, so it can still count
    // what was sent.
    if (probe == Probe::Answers)
        peer.Echo(kProbeAddress, 5);
    else
        peer.Silent(kProbeAddress);

    Start();

    ExpectOnline("203.0.113.20");
    EXPECT_TRUE(Form->UseSoundEffects->isChecked());
    const TReplyStatus& reply = Form->ICMP->LastReply();
    switch (probe) {
    case Probe::Answers:
        // Answered within the probe's 100 ms, yet the pane is empty.
        EXPECT_EQ(peer.EchoRequestsTo(kProbeAddress).size(), 1u);
        // The reply is kept on the client even though nothing is written to the results pane.
        EXPECT_EQ(reply.ReplyKind, rkEcho);
        EXPECT_GT(reply.ByteCount, 0);
        EXPECT_EQ(reply.FromAddress, kProbeAddress);
        break;
    case Probe::Silent:
        EXPECT_EQ(peer.EchoRequestsTo(kProbeAddress).size(), 1u);
        EXPECT_EQ(reply.ReplyKind, rkTimeOut);
        break;
    case Probe::DoesNotResolve:
        EXPECT_TRUE(peer.EchoRequests().empty());
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Probes, StartupProbe,
                         testing::Values(ProbeCase{"answers", Probe::Answers},
                                         ProbeCase{"silent", Probe::Silent},
                                         ProbeCase{"does not resolve", Probe::DoesNotResolve}),
                         [](const testing::TestParamInfo<ProbeCase>& info) {
                             // Test names are chosen by index, so this order must match the order
                             // of the Values list above.
                             return std::string(info.index == 0   ? "Answers"
                                                : info.index == 1 ? "Silent"
                                                                  : "DoesNotResolve");
                         });

TEST_F(StartupLab, MarkerFileStartsOnlineWithSoundOff) {
    lab::WriteHosts("127.0.0.1\tlocalhost\n203.0.113.20\tsondrel-lab\n");
    // An empty Ping.gid file in the working directory turns sound effects off, while the window
    // still starts online.
    std::ofstream("Ping.gid").close();
    Start();
    ExpectOnline("203.0.113.20");
    EXPECT_FALSE(Form->UseSoundEffects->isChecked());
}

TEST_F(StartupLab, DirectoryNamedLikeTheMarkerStartsWithSoundOn) {
    lab::WriteHosts("127.0.0.1\tlocalhost\n203.0.113.20\tsondrel-lab\n");
    // A directory with the marker's name does not count as the marker, so sound stays on.
    fs::create_directory("Ping.gid");
    Start();
    ExpectOnline("203.0.113.20");
    EXPECT_TRUE(Form->UseSoundEffects->isChecked());
}

TEST_F(StartupLab, NameOnLoopbackOnlyStartsOffline) {
    lab::WriteHosts("127.0.0.1\tlocalhost sondrel-lab\n");
    Start();
    ExpectOffline("127.0.0.1");
}

TEST_F(StartupLab, NameThatDoesNotResolveWithoutInterfaceStartsOffline) {
    // The host name does not resolve and there is no interface to fall back on, so the local
    // address is empty.
    lab::WriteHosts("127.0.0.1\tlocalhost\n");
    Start();
    ExpectOffline("");
}

TEST_F(StartupLab, DebianLoopbackNameShowsTheInterfaceAddress) {
    lab::WriteHosts("127.0.0.1\tlocalhost\n127.0.1.1\tsondrel-lab\n");
    VethPair veth("wlan-lab", "203.0.113.10/24");
    Start();
    ExpectOnline("203.0.113.10");
}

TEST_F(StartupLab, MachineWithoutIPv4ShowsItsGlobalIPv6Address) {
    // With no IPv4 address on the interface, the global IPv6 address is shown.
    lab::WriteHosts("127.0.0.1\tlocalhost\n127.0.1.1\tsondrel-lab\n");
    VethPair veth("wlan-lab", "2001:db8:6::10/64");
    Start();
    ExpectOnline("2001:db8:6::10");
}

} // namespace
