// sondrel-cli in the lab: its output is the window command's output for the same peer, run
// through the same command code; the program itself for Ctrl-C, exit statuses and JSON.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "CommandHandlers.h"
#include "ConsoleMain.h"
#include "LabRouters.h"
#include "LabUser.h"
#include "PingLab.h"
#include "WhoisLab.h"

namespace {

using Lines = std::vector<std::string>;

// getline drops the final newline, so text ending in "\n" adds no empty last entry. Blank lines
// inside stay as "", which the exact line lists below depend on.
Lines SplitLines(const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// status is the exit code, or 128 plus the signal number when a signal ended the program. It stays
// -1 only if never filled in.
struct Finished {
    std::string out, err;
    int status = -1;
};

// Runs the program with `args`; `whileRunning` runs once it has started and gets its process
// id (to send it Ctrl-C). `program` and `asNobody` run another copy as user 65534 without
// any capability, as a user runs it.
Finished RunProgram(const std::vector<std::string>& args,
                    const std::function<void(pid_t)>& whileRunning = {},
                    const std::string& program = SONDREL_CLI_PATH, bool asNobody = false) {
    // With O_CLOEXEC the program keeps the pipes only as descriptors 1 and 2, which dup2 leaves
    // open across execv. End-of-file then comes once those two close.
    int out[2], err[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // setgroups and setgid must come before setuid: once the user is 65534 it may no longer
        // change them. 126 and 127 mark a failed drop or a failed execv, set apart from the
        // program's own statuses 0 to 2.
        if (asNobody &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(126);
        // execv takes a null-terminated array of char*, with the program's path as argv[0] and
        // then each argument.
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The parent's write ends are already closed here, so the reads below see end-of-file when the
    // child's copies close. The callback runs before any output is read.
    if (whileRunning)
        whileRunning(child);
    Finished f;
    // Both pipes are polled together so that neither fills while the other is drained. A read of 0
    // or an error closes that end and sets it to -1, which poll then ignores. The loop also stops
    // if 30 s pass with nothing ready.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0 && ::poll(fds, 2, 30000) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? f.out : f.err).append(buffer, size_t(n));
            }
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A program killed by SIGINT would give 128 + 2 = 130. One that handles Ctrl-C and exits gives
    // its own status.
    f.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return f;
}

// Echo and report times differ from run to run: host ping replies and statistics, and
// trace hops.
Lines WithoutTimes(Lines lines) {
    // The patterns are "time=12ms" or "time=<1ms" in replies, "= 12ms" in statistics, and a
    // tab-led "12 ms" hop column. Each number becomes "?", so "time=<1ms" reads "time=?ms". They
    // are static so each compiles once.
    static const std::regex reply("time=(<1|[0-9]+)ms"), statistic("= [0-9]+ms"),
        hop("\t(<1|[0-9]+) ms");
    for (auto& line : lines) {
        line = std::regex_replace(line, reply, "time=?ms");
        line = std::regex_replace(line, statistic, "= ?ms");
        line = std::regex_replace(line, hop, "\t? ms");
    }
    return lines;
}

// One lab target asked of the window's command (its handler on a recording window, with the
// window's start values) and of the console with the same options.
struct SameTarget {
    const char* command;   // the console's: ping, scan, trace or whois
    std::string typed;     // into the input box, or into the command's prompt
    int status;            // the console's exit status
    size_t lineCount;      // of each output
    std::string shows;     // a line both must hold
    int32_t timeoutMs = 0; // 0: each side's default; else the command's timeout on both
    bool fast = false;     // the fast scan check, --fast
};

class ConsoleLab : public PingLab {
protected:
    // Lines and state are reset before every case, so one case's timeout or fast flag does not
    // carry into the next.
    Lines WindowLines(const SameTarget& c) {
        host_.lines.clear();
        host_.state = WindowRunState{};
        WindowRunState& state = host_.state;
        const std::string command = c.command;
        state.ping.fastScan = c.fast;
        if (c.timeoutMs != 0) {
            // The one timeout the command reads is chosen by name, and any command other than
            // scan, ping or trace takes the whois read timeout.
            int32_t& timeout = command == "scan"    ? state.ping.scanPingTimeout
                               : command == "ping"  ? state.ping.hostPingTimeout
                               : command == "trace" ? state.trace.receiveTimeout
                                                    : state.whois.readTimeout;
            timeout = c.timeoutMs;
        }
        // Trace and whois read their target from a prompt, so it is queued in answers before the
        // click. Ping and scan both read the input box and share PingBtnClick.
        if (command == "trace" || command == "whois") {
            host_.answers.push_back(c.typed);
            (command == "trace" ? TraceRoute1Click : WhoIs1Click)(host_, state);
        } else {
            host_.address = c.typed;
            PingBtnClick(host_, state);
        }
        return host_.lines;
    }

    // --fast and --timeout are added only when set, so with a timeout of 0 each side keeps its own
    // default.
    static std::vector<std::string> ConsoleArgs(const SameTarget& c) {
        std::vector<std::string> args{c.command, c.typed};
        if (c.fast)
            args.push_back("--fast");
        if (c.timeoutMs != 0)
            args.insert(args.end(), {"--timeout", std::to_string(c.timeoutMs)});
        return args;
    }
};

TEST_F(ConsoleLab, EachCommandWritesWhatTheWindowsCommandWrites) {
    peer_->Echo("198.51.100.10");
    peer_->Echo("198.51.100.12");
    peer_->Script("198.51.100.13", {LabPeerAction::Unreachable(1, "203.0.113.200")});
    peer_->Echo("198.51.100.15", 20);
    LabRouters routers(2); // lab -- r1 -- r2 -- end host 203.0.113.10
    whoislab::Network network;
    lab::WriteHosts(whoislab::Hosts() + "198.51.100.10\tten.lab\n");
    LabWhoisServer server(whoislab::kServer);
    server.Script({"Domain Name: EXAMPLE.COM\r\nRegistrar: Lab\r\n", LabWhoisReply::End::Close});

    const SameTarget cases[] = {
        {"ping", "ten.lab", 0, 12, "       Packets: Sent = 4, Received = 4, Lost = 0 (0% loss),"},
        {"ping", "198.51.100.11", 1, 12, "  Request timed out.", 300},
        {"ping", "nowhere.lab", 2, 2, " Unknown host nowhere.lab"},
        {"scan", "198.51.100.10...16", 0, 8, "198.51.100.15  "},
        {"scan", "198.51.100.10...16", 0, 8, "198.51.100.15  ", 0, true},
        {"scan", "198.51.100.20...22", 1, 5, "Received 0 Replies."},
        {"trace", "203.0.113.10", 0, 8, "Trace complete.", 1000},
        {"whois", "Example.com", 0, 6, "WHOIS results for example.com from whois.verisign-grs.com"},
        {"whois", "example.de", 1, 2, "Connection refused."},
    };
    for (const SameTarget& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.typed + (c.fast ? " --fast" : ""));
        const Lines window = WindowLines(c);
        std::ostringstream out, err;
        EXPECT_EQ(RunConsole(ConsoleArgs(c), out, err), c.status) << err.str();
        // Both outputs are compared only after masking times. The line count and the expected line
        // are then checked on the window's output, which now equals the console's.
        EXPECT_EQ(WithoutTimes(SplitLines(out.str())), WithoutTimes(window));
        EXPECT_EQ(window.size(), c.lineCount);
        EXPECT_NE(std::find(window.begin(), window.end(), c.shows), window.end());
    }
}

TEST_F(ConsoleLab, HostPingAnswersExitWithZeroAndTheirJson) {
    peer_->Echo("198.51.100.10", 0, 51);
    // With the first echo lost, the output is one timeout object and then three replies. The TTL
    // of 51 and the 32 bytes come from the peer's answers.
    peer_->ScriptNext("198.51.100.10", {}); // the first echo is lost
    const Finished f = RunProgram({"ping", "ten.lab", "--json", "--timeout", "300"});
    EXPECT_EQ(f.status, 0) << f.err;
    const Lines lines = SplitLines(f.out);
    ASSERT_EQ(lines.size(), 4u) << f.out;
    EXPECT_EQ(nlohmann::json::parse(lines[0]),
              nlohmann::json::parse(R"({"type":"timeout","address":"198.51.100.10"})"));
    for (size_t i = 1; i < 4; ++i) {
        const auto j = nlohmann::json::parse(lines[i]);
        EXPECT_EQ(j["type"], "reply");
        EXPECT_EQ(j["address"], "198.51.100.10");
        EXPECT_EQ(j["bytes"], 32);
        EXPECT_EQ(j["ttl"], 51);
        EXPECT_TRUE(j["time_ms"].is_number_unsigned());
    }
}

TEST_F(ConsoleLab, FastWholeRangeInJsonGivesOneObjectPerAnsweringHost) {
    for (const char* a : {"198.51.100.3", "198.51.100.45", "198.51.100.200"})
        peer_->Echo(a);
    // The range "198.51.100.1...." covers .1 to .254, hence 254 requests. With --names a host
    // without a name still has a "name" key, holding "".
    const Finished f = RunProgram({"scan", "198.51.100.1....", "--fast", "--json", "--names"});
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(f.err, "");
    const Lines lines = SplitLines(f.out);
    ASSERT_EQ(lines.size(), 3u) << f.out;
    const std::vector<std::pair<std::string, std::string>> expected{
        {"198.51.100.3", ""}, {"198.51.100.45", "scan.lab"}, {"198.51.100.200", ""}};
    for (size_t i = 0; i < 3; ++i) {
        const auto j = nlohmann::json::parse(lines[i]);
        EXPECT_EQ(j["type"], "host");
        EXPECT_EQ(j["address"], expected[i].first);
        EXPECT_EQ(j["name"], expected[i].second);
        EXPECT_LT(j["time_ms"].get<int>(), 300);
    }
    EXPECT_EQ(peer_->EchoRequests().size(), 254u);

    // Nothing answers: status 1 and no object.
    peer_->ClearScripts();
    // With no answers in JSON mode nothing at all is written to standard output, and the status is
    // 1.
    const Finished none = RunProgram({"scan", "198.51.100.1...20", "--fast", "--json"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
}

TEST_F(ConsoleLab, CtrlCStopsAScanWithTheStopLines) {
    peer_->Echo("198.51.100.11");
    // Each pass sends Ctrl-C only after the peer has seen a request to .15, so .11 has already
    // answered. The status is therefore 0, and the output ends with a blank line, the stop line
    // and the count.
    for (const bool fast : {false, true}) {
        peer_->ClearReceived();
        std::vector<std::string> args{"scan", "198.51.100.10...200", "--timeout", "100"};
        if (fast)
            args.insert(args.end(), {"--fast", "--pace", "50"});
        const Finished f = RunProgram(args, [this](pid_t cli) {
            ASSERT_TRUE(peer_->WaitForEchoRequestsTo("198.51.100.15", 1, 10000));
            ::kill(cli, SIGINT);
        });
        EXPECT_EQ(f.status, 0) << "one address answered; " << f.err;
        const Lines lines = SplitLines(f.out);
        ASSERT_GE(lines.size(), 7u) << f.out;
        EXPECT_EQ(lines[3], "198.51.100.11  ");
        EXPECT_EQ(lines[lines.size() - 3], "");
        // rfind(..., 0) == 0 is a prefix test. The exact address is checked just below against the
        // peer's last request.
        EXPECT_EQ(lines[lines.size() - 2].rfind("Terminated by operator at 198.51.100.1", 0), 0u)
            << lines[lines.size() - 2];
        EXPECT_EQ(lines.back(), "Received 1 Replies.  (Esc key pressed...incomplete)");
        EXPECT_LT(peer_->EchoRequests().size(), 30u) << "the sending stopped";
        // The stop line names the last address the peer was asked about.
        EXPECT_EQ(lines[lines.size() - 2],
                  "Terminated by operator at " + peer_->EchoRequests().back().Destination());
    }
}

TEST_F(ConsoleLab, ExitStatusesOfTheProgram) {
    peer_->Echo("198.51.100.10");
    EXPECT_EQ(RunProgram({"scan", "198.51.100.10...11", "--timeout", "100"}).status, 0);
    EXPECT_EQ(RunProgram({"scan", "198.51.100.11...12", "--timeout", "100"}).status, 1);
    // The octant 300 is refused before any sending, with status 2 and the input error on standard
    // error.
    const Finished refused = RunProgram({"scan", "198.51.100.10...300"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err,
              "Sondrel Input Error: The ping to Octant must greater than 0 and less than 255\n");
    const Finished unknown = RunProgram({"ping", "nowhere.lab", "--json"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err, " Unknown host nowhere.lab\n");
    EXPECT_EQ(RunProgram({"scan"}).status, 2);
}

TEST_F(ConsoleLab, UnprivilegedFastScanGoesThroughTheHelper) {
    // A copy of the program and of the helper, the helper alone with the capability, run by
    // a user without any right: as installed.
    namespace fs = std::filesystem;
    // The directory and both copies get mode 0755 so that user 65534 can reach and run them.
    std::string dir = "/tmp/sondrel-cli.XXXXXX";
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    ::chmod(dir.c_str(), 0755);
    const std::string cli = dir + "/sondrel-cli", helper = dir + "/sondrel-icmp-helper";
    fs::copy_file(SONDREL_CLI_PATH, cli);
    fs::copy_file(SONDREL_HELPER_PATH, helper);
    ::chmod(cli.c_str(), 0755);
    ::chmod(helper.c_str(), 0755);
    // Only the helper copy gets the raw-socket capability. The program copy runs as user 65534
    // with none, so the ten requests reaching the peer went through the helper.
    ASSERT_EQ(std::system(("setcap cap_net_raw+p " + helper).c_str()), 0);

    peer_->Echo("198.51.100.3");
    peer_->Echo("198.51.100.7", 30);
    const Finished f = RunProgram({"scan", "198.51.100.1...10", "--fast"}, {}, cli, true);
    fs::remove_all(dir);
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(f.err, "");
    EXPECT_EQ(SplitLines(f.out),
              (Lines{"", "Pinging IP address block range 198.51.100.1 to 198.51.100.10", "",
                     "198.51.100.3   ", "198.51.100.7   ", "", "Received 2 Replies."}));
    EXPECT_EQ(peer_->EchoRequests().size(), 10u);
}

TEST_F(ConsoleLab, TraceHopsAsJsonAndCtrlCStopsIt) {
    LabRouters routers(2); // lab -- r1 -- r2 -- end host 203.0.113.10
    const Finished json = RunProgram({"--json", "trace", "203.0.113.10", "--timeout", "1000"});
    EXPECT_EQ(json.status, 0) << json.err;
    const Lines hops = SplitLines(json.out);
    ASSERT_EQ(hops.size(), 3u) << json.out;
    const char* addresses[] = {"203.0.113.2", "203.0.113.6", "203.0.113.10"};
    for (size_t i = 0; i < 3; ++i) {
        const auto j = nlohmann::json::parse(hops[i]);
        EXPECT_EQ(j["type"], "hop");
        EXPECT_EQ(j["hop"], i + 1);
        EXPECT_EQ(j["state"], "reply");
        EXPECT_EQ(j["address"], addresses[i]);
    }

    // Beyond the lab nothing answers: the trace runs on until Ctrl-C, which ends it as Esc
    // does, after the hop under way.
    peer_->Silent("198.51.100.99");
    // With a 200 ms timeout and Ctrl-C after 1.2 s, only a few hops run. The bound of 20 lines
    // shows the trace stopped, and status 1 shows the target was never reached.
    const Finished stopped =
        RunProgram({"trace", "198.51.100.99", "--timeout", "200"}, [](pid_t cli) {
            ::usleep(1200 * 1000);
            ::kill(cli, SIGINT);
        });
    EXPECT_EQ(stopped.status, 1) << stopped.err;
    const Lines lines = SplitLines(stopped.out);
    ASSERT_GE(lines.size(), 5u) << stopped.out;
    EXPECT_LT(lines.size(), 20u) << stopped.out;
    EXPECT_EQ(lines.back(), "(Esc key pressed...trace incomplete.)");
    EXPECT_EQ(lines[lines.size() - 2], "");
}

TEST_F(ConsoleLab, WhoisAnswerAsJsonAndARefusalOnStandardError) {
    whoislab::Network network;
    LabWhoisServer server(whoislab::kServer);
    server.Script({"Domain Name: EXAMPLE.COM\r\nRegistrar: Lab\r\n", LabWhoisReply::End::Close});
    const Finished json = RunProgram({"--json", "whois", "example.com"});
    EXPECT_EQ(json.status, 0) << json.err;
    // The server's CRLF line ends become "\n" in the JSON answer. The .com query is sent to the
    // server named in the object.
    EXPECT_EQ(nlohmann::json::parse(json.out),
              nlohmann::json::parse(R"({"type":"whois","query":"example.com",
                  "server":"whois.verisign-grs.com",
                  "answer":"Domain Name: EXAMPLE.COM\nRegistrar: Lab\n"})"));

    // A server that refuses: the message in the text, status 1; on standard error for JSON.
    const Finished refused = RunProgram({"--json", "whois", "example.de"});
    // In JSON mode the refusal goes to standard error only, so standard output stays empty.
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("Socket Error # 10061"), std::string::npos) << refused.err;
}

} // namespace

// A user without any right, the program copied alone (no helper beside it): where the lab's
// ping_group_range holds the user's group, datagram sockets serve host pings of both families
// and fast scans, with no advice; where it does not, the advice names what was tried.
TEST_F(ConsoleLab, UnprivilegedUserPingsOverDatagramSocketsWithoutTheHelper) {
    namespace fs = std::filesystem;
    std::string dir = "/tmp/sondrel-cli.XXXXXX";
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    ::chmod(dir.c_str(), 0755);
    const std::string cli = dir + "/sondrel-cli";
    // Only the program is copied. No helper stands beside it, so datagram sockets are its one way
    // to ping.
    fs::copy_file(SONDREL_CLI_PATH, cli);
    ::chmod(cli.c_str(), 0755);
    // The hosts file maps six.lab to the IPv6 peer, whose TTL of 50 is checked in the reply line.
    lab::WriteHosts("127.0.0.1\tlocalhost\n2001:db8:100::10\tsix.lab\n");
    peer_->Echo("198.51.100.10");
    peer_->Echo("2001:db8:100::10", 0, 50);
    peer_->Echo("198.51.100.3");

    Finished six, four, scan, refused;
    {
        // The first three runs happen while the result of Allow(65534) is alive, and the last
        // while the result of RefuseAll() is.
        const auto allowed = lab::PingGroups::Allow(65534);
        six = RunProgram({"ping", "six.lab", "--timeout", "1000"}, {}, cli, true);
        four = RunProgram({"ping", "198.51.100.10", "--timeout", "1000"}, {}, cli, true);
        scan = RunProgram({"scan", "198.51.100.1...5", "--fast"}, {}, cli, true);
    }
    {
        const auto none = lab::PingGroups::RefuseAll();
        refused = RunProgram({"ping", "2001:db8:100::10", "--timeout", "300"}, {}, cli, true);
    }
    fs::remove_all(dir);

    EXPECT_EQ(six.status, 0) << six.err;
    EXPECT_EQ(six.err, "");
    const Lines sixLines = SplitLines(six.out);
    ASSERT_GE(sixLines.size(), 5u) << six.out;
    EXPECT_EQ(sixLines[1], "Pinging six.lab [2001:db8:100::10] with 32 bytes of data:");
    EXPECT_TRUE(std::regex_match(
        sixLines[3],
        std::regex("  Reply from 2001:db8:100::10: bytes=32 time=(<1|[0-9]+)ms TTL=50")))
        << sixLines[3];
    EXPECT_NE(six.out.find("Packets: Sent = 4, Received = 4, Lost = 0 (0% loss),"),
              std::string::npos);
    EXPECT_EQ(four.status, 0) << four.err;
    EXPECT_EQ(four.err, "");
    EXPECT_EQ(scan.status, 0) << scan.err;
    EXPECT_EQ(SplitLines(scan.out),
              (Lines{"", "Pinging IP address block range 198.51.100.1 to 198.51.100.5", "",
                     "198.51.100.3   ", "", "Received 1 Reply."}));

    EXPECT_EQ(refused.status, 1);
    // The advice lists what was tried, in order: the raw socket, the datagram socket with the
    // reason it failed, then the helper.
    EXPECT_NE(refused.err.find("Tried: a raw ICMP socket of its own (Operation not permitted), an "
                               "ICMP datagram socket (Permission denied: the system's "
                               "net.ipv4.ping_group_range does not hold this user's group), then "
                               "the helper."),
              std::string::npos)
        << refused.err;
}
