// Without the right to open raw sockets every Ping raises: the host ping writes four
// timeouts 1.5 s apart, the scan lists nothing and waits 500 ms per address, and each
// failure puts a fresh client in place that goes on with the next sequence number. Runs in a
// child process that drops CAP_NET_RAW; the child sends what it saw back through a pipe.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "PingLab.h"
#include "RawSocketHelperClient.h"

namespace {

struct Seen {
    std::vector<std::string> lines;
    std::vector<long> times;
    std::vector<std::string> boxes; // caption, then the message, line breaks as "|"
    std::string windowClient;       // the window's own client afterwards
    int sequencesUsed = -1;         // how far the next command's first number moved
};

std::string Settings(TIdIcmpClient& c) {
    return std::to_string(c.ReceiveTimeout) + " " + c.Host;
}

// One command in the child: "L <ms> <line>", "B <box>", "C <settings>", "S <numbers>"; then
// forgets what it reported, so that the window can run the next one.
void Report(FakeCommandHost& host, uint16_t& nextSequence, std::ostream& out) {
    for (size_t i = 0; i < host.lines.size(); ++i)
        out << "L " << host.lineTimes[i] << " " << host.lines[i] << "\n";
    for (const auto& [caption, message] : host.errorBoxes) {
        std::string flat = caption + ": " + message;
        std::replace(flat.begin(), flat.end(), '\n', '|');
        out << "B " << flat << "\n";
    }
    const uint16_t next = NextEchoSequence();
    out << "C " << Settings(host.Icmp()) << "\nS " << uint16_t(next - nextSequence) << "\n";
    nextSequence = next;
    host.lines.clear();
    host.lineTimes.clear();
    host.errorBoxes.clear();
}

std::vector<Seen> Parse(const std::string& text) {
    std::vector<Seen> commands(1);
    std::istringstream in(text);
    std::string row;
    while (std::getline(in, row)) {
        if (row.size() < 2)
            continue;
        Seen& s = commands.back();
        const std::string rest = row.substr(2);
        if (row[0] == 'L') {
            const auto blank = rest.find(' ');
            s.times.push_back(std::stol(rest.substr(0, blank)));
            s.lines.push_back(rest.substr(blank + 1));
        } else if (row[0] == 'B') {
            s.boxes.push_back(rest);
        } else if (row[0] == 'C') {
            s.windowClient = rest;
        } else if (row[0] == 'S') {
            s.sequencesUsed = std::stoi(rest);
            commands.emplace_back();
        }
    }
    commands.pop_back();
    return commands;
}

class NoRawSocketLab : public PingLab {};

TEST_F(NoRawSocketLab, EchoesCountAsLostAndTheClientIsReplaced) {
    // The child cannot open a socket at all, so it needs no peer; stopping the peer's thread
    // first means the fork copies no lock another thread might hold.
    peer_.reset();
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFds[0]);
        if (!lab::DropRawSocketRight())
            _exit(3);
        RawSocketHelperClient::Instance().SetHelperPath("/nonexistent/sondrel-icmp-helper");
        std::ostringstream out;
        {
            // One window for both commands: its first failure is explained, once.
            FakeCommandHost host;
            host.state.ping.hostPingTimeout = 300;
            host.state.ping.scanPingTimeout = 250;
            uint16_t nextSequence = NextEchoSequence();
            host.address = "gamma.lab";
            PingBtnClick(host, host.state);
            Report(host, nextSequence, out);
            host.address = "198.51.100.10...12";
            PingBtnClick(host, host.state);
            Report(host, nextSequence, out);
        }
        const std::string text = out.str();
        const bool written = write(pipeFds[1], text.data(), text.size()) == ssize_t(text.size());
        _exit(written ? 0 : 4);
    }
    close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "3: capset failed, 4: pipe";

    const std::vector<Seen> seen = Parse(text);
    ASSERT_EQ(seen.size(), 2u) << text;

    const Seen& ping = seen[0];
    const std::string t = "  Request timed out.";
    EXPECT_EQ(ping.lines, (std::vector<std::string>{
                              "", "Pinging gamma.lab [198.51.100.22] with 32 bytes of data:", "", t,
                              t, t, t, "", "Ping statistics for: 198.51.100.22",
                              "       Packets: Sent = 4, Received = 0, Lost = 4 (100% loss),",
                              "Approximate round trip times in milli-seconds:",
                              "       Minimum = N/A, Maximum = N/A, Average = N/A"}));
    ASSERT_EQ(ping.times.size(), 12u);
    for (size_t i = 4; i < 8; ++i) {
        const long gap = ping.times[i] - ping.times[i - 1];
        EXPECT_GE(gap, 1490) << "line " << i;
        EXPECT_LT(gap, 2000) << "line " << i;
    }
    // Each failed echo's client gave way to one that went on with the next number.
    EXPECT_EQ(ping.sequencesUsed, 4);
    // The window's first failure says why, once; the timeout lines stay as they are.
    ASSERT_EQ(ping.boxes.size(), 1u);
    EXPECT_EQ(ping.boxes[0].rfind("Sondrel: Pings need raw ICMP sockets", 0), 0u) << ping.boxes[0];
    EXPECT_NE(ping.boxes[0].find("/nonexistent/sondrel-icmp-helper opens them for Sondrel. It "
                                 "could not be started: No such file or directory."),
              std::string::npos)
        << ping.boxes[0];
    EXPECT_NE(ping.boxes[0].find(
                  "|  sudo /usr/sbin/setcap cap_net_raw+p /nonexistent/sondrel-icmp-helper"),
              std::string::npos)
        << ping.boxes[0];
    EXPECT_EQ(ping.windowClient, "300 ") << "the command pinged with the window's own client";

    const Seen& scan = seen[1];
    EXPECT_EQ(scan.lines, (std::vector<std::string>{
                              "", "Pinging IP address block range 198.51.100.10 to 198.51.100.12",
                              "", "", "Received 0 Replies."}));
    ASSERT_EQ(scan.times.size(), 5u);
    EXPECT_GE(scan.times[3] - scan.times[2], 3 * 500 - 10) << "500 ms after each failed address";
    EXPECT_LT(scan.times[3] - scan.times[2], 3 * 500 + 500);
    EXPECT_EQ(scan.sequencesUsed, 3);
    EXPECT_TRUE(scan.boxes.empty()) << "explained once per window";
    EXPECT_EQ(scan.windowClient, "300 ");
}

} // namespace
