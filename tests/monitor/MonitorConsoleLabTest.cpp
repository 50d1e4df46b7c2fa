// sondrel-cli monitor against the lab's scripted hosts: the JSON per round and per change of
// state, the exit statuses, and /metrics fetched during a run, read by promtool and matched
// against the history the run kept.
#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include <csignal>
#include <fcntl.h>

#include "ConsoleMain.h"
#include "HistoryStore.h"
#include "HistoryWriterLock.h"
#include "Lab.h"
#include "LabDnsServer.h"
#include "LabPeer.h"

namespace {

// Hosts are given as numeric addresses, so each round's host field equals its address.
constexpr const char* kAnswering = "198.51.100.20";
constexpr const char* kSilent = "198.51.100.21";
constexpr const char* kOutage = "198.51.100.22"; // silent for requests 3..7 (rounds 4 to 8)
constexpr int kTtl = 128;

class MonitorConsoleLab : public testing::Test {
protected:
    // Each test gets a fresh peer, kOutage answering request i unless 3 <= i < 8, and a temporary
    // directory named after the process id for the history file.
    void SetUp() override {
        SONDREL_REQUIRE_LAB();
        peer_ = std::make_unique<LabPeer>();
        peer_->Echo(kAnswering);
        peer_->Silent(kSilent);
        peer_->ScriptTtlEach(kOutage, kTtl, [](size_t i) {
            return i >= 3 && i < 8 ? LabPeerScript{} : LabPeerScript{LabPeerAction::Echo()};
        });
        dir_ = std::filesystem::temp_directory_path() /
               ("sondrel-monitor-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        db_ = (dir_ / "monitor.db").string();
    }
    void TearDown() override {
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }

    // Runs the console in process with both streams captured, returning the exit status so a test
    // checks status, output and errors together.
    int Console(std::vector<std::string> args, std::string& out, std::string& err) {
        std::ostringstream o, e;
        const int status = RunConsole(args, o, e);
        out = o.str();
        err = e.str();
        return status;
    }

    std::unique_ptr<LabPeer> peer_;
    std::filesystem::path dir_;
    std::string db_;
};

TEST_F(MonitorConsoleLab, JsonPerHostPerRoundAndPerChangeOfState) {
    std::string out, err;
    ASSERT_EQ(
        Console({"monitor", kAnswering, std::string(kOutage) + "," + kSilent, "--count", "11",
                 "--interval", "0.1", "--timeout", "300", "--json", "--db", db_, "--hold", "0"},
                out, err),
        kExitAnswered)
        << err;
    // Worked example: kOutage loses rounds 4 to 8, so its string reads "...xxxxx..."; the fifth
    // loss in a row, round 8, brings its Down event, and the answers of rounds 9 and 10 bring the
    // Up.
    std::map<std::string, std::string> losses; // per host: '.' answered, 'x' lost, by round
    std::vector<std::string> events;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const auto j = nlohmann::json::parse(line);
        // Every line, round or event, carries a UTC time with milliseconds.
        ASSERT_TRUE(std::regex_match(j.at("time").get<std::string>(),
                                     std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
            << line;
        // Event lines carry no round fields; they are kept as "host state" so their order can be
        // compared.
        if (j.contains("event")) {
            events.push_back(j.at("host").get<std::string>() + " " + j.at("to").get<std::string>());
            continue;
        }
        EXPECT_EQ(j.at("address"), j.at("host"));
        ASSERT_TRUE(j.contains("state"));
        // A round line needs a state and an integer late_ms; an unanswered round has a null
        // rtt_ms, which marks it x.
        ASSERT_TRUE(j.at("late_ms").is_number_integer()) << line;
        losses[j.at("host")] += j.at("rtt_ms").is_null() ? 'x' : '.';
    }
    EXPECT_EQ(losses[kAnswering], "...........");
    EXPECT_EQ(losses[kSilent], "xxxxxxxxxxx");
    EXPECT_EQ(losses[kOutage], "...xxxxx...");
    // Down after five lost in a row, up after two answers (no hold-down asked for).
    EXPECT_EQ(events, (std::vector<std::string>{
                          std::string(kAnswering) + " Up", std::string(kOutage) + " Up",
                          std::string(kSilent) + " Down", std::string(kOutage) + " Down",
                          std::string(kOutage) + " Up"}));
    // `history` afterwards prints the same rounds, and the store holds the events.
    ASSERT_EQ(Console({"history", kOutage, "--since", "1h", "--json", "--db", db_}, out, err),
              kExitAnswered)
        << err;
    // The stored rows of kOutage, read back as lost or not, must spell the same string as the live
    // output, one row per round.
    std::string kept;
    std::istringstream rows(out);
    for (std::string line; std::getline(rows, line);)
        kept += nlohmann::json::parse(line).at("lost") == 1 ? 'x' : '.';
    EXPECT_EQ(kept, losses[kOutage]);
    // Opens the same file directly to count the stored events against those printed.
    HistoryStore store({db_});
    EXPECT_EQ(store.Events(0, INT64_MAX).size(), events.size());
}

TEST_F(MonitorConsoleLab, ExitStatuses) {
    // A port already taken for the metrics.
    const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
    // A loopback socket bound to port 0 gets a port of the system's choosing; listening on it
    // makes that port busy for the last case, and getsockname reads back which port it got.
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof where;
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    ::getsockname(taken, reinterpret_cast<sockaddr*>(&where), &length);
    const std::string busy = "127.0.0.1:" + std::to_string(ntohs(where.sin_port));

    struct Case {
        std::vector<std::string> args;
        int status;
        // An empty part matches any error stream, since find of an empty string returns 0.
        const char* err; // a part of what goes to the error stream
    };
    // A silent host alone exits kExitNoAnswer, but beside an answering host the run counts as
    // answered; likewise an unknown host alone is a usage error, while beside a resolvable one it
    // is only named in the errors.
    const std::vector<Case> cases = {
        {{"monitor", kSilent, "--count", "2"}, kExitNoAnswer, ""},
        {{"monitor", kSilent, kAnswering, "--count", "2"}, kExitAnswered, ""},
        {{"monitor", "nosuch.lab", "--count", "2"}, kExitUsageError, "unknown host nosuch.lab"},
        {{"monitor", "nosuch.lab", kAnswering, "--count", "1"}, kExitAnswered, "nosuch.lab"},
        {{"monitor", "--count", "2"}, kExitUsageError, "at least one HOST"},
        {{"monitor", kAnswering, "--interval", "0.05"}, kExitUsageError, "0.1 to 3600"},
        {{"monitor", kAnswering, "--count", "0"}, kExitUsageError, "--count"},
        {{"monitor", kAnswering, "--metrics", "127.0.0.1:99999"}, kExitUsageError, "port"},
        {{"monitor", kAnswering, "--metrics", "localhost:9100"}, kExitUsageError, "numeric"},
        {{"monitor", kAnswering, "--down-after", "0"}, kExitUsageError, "--down-after"},
        {{"monitor", kAnswering, "--degraded-loss", "20", "--clear-loss", "30"},
         kExitUsageError,
         "may not pass"},
        {{"monitor", kAnswering, "--hold", "1.2345"}, kExitUsageError, "--hold needs seconds"},
        {{"monitor", kAnswering, "--degraded-latency", "12000.5", "--hold", "0", "--count", "1"},
         kExitAnswered,
         ""},
        {{"monitor", kAnswering, "--metrics", busy, "--count", "1"},
         kExitUsageError,
         "cannot serve metrics on 127.0.0.1"},
    };
    for (const auto& c : cases) {
        auto args = c.args;
        args.insert(args.end(), {"--timeout", "300", "--db", db_});
        if (std::find(args.begin(), args.end(), "--interval") == args.end())
            args.push_back("--interval=0.1");
        std::string out, err;
        // Every case also gets the 300 ms timeout and the test's own file, and 0.1 s unless it
        // sets its own interval, so the 0.05 case is judged alone.
        EXPECT_EQ(Console(args, out, err), c.status) << c.args[1] << ' ' << err;
        EXPECT_NE(err.find(c.err), std::string::npos) << err;
    }
    ::close(taken);
}

// /dev/null is not a directory, so no history file can be created under it; the run still probes,
// finishes three rounds and says once that history stays in memory.
TEST_F(MonitorConsoleLab, AnUnusableHistoryIsToldOnceAndMonitoringGoesOn) {
    std::string out, err;
    EXPECT_EQ(Console({"monitor", kAnswering, "--count", "3", "--interval", "0.1", "--db",
                       "/dev/null/monitor.db"},
                      out, err),
              kExitAnswered);
    const std::string line = "History is kept in memory only";
    const size_t first = err.find(line);
    ASSERT_NE(first, std::string::npos) << err;
    // A second search from just past the first hit must fail, proving the notice is printed once.
    EXPECT_EQ(err.find(line, first + 1), std::string::npos) << err;
    EXPECT_NE(out.find("round 3:"), std::string::npos) << out;
}

// A second monitor on a file another one writes: one line and status 2, unless --db names
// another file; once the first has gone (killed: its lock goes with it) the file is free.
TEST_F(MonitorConsoleLab, ASecondMonitorOnTheSameFileIsRefused) {
    // The pipe makes the test wait until the child has taken the lock, so the refused run below
    // cannot race the lock's creation.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    // Child: takes the writer lock on the test's file, reports with one byte whether it holds it,
    // then sleeps in pause until killed, keeping the lock all the while.
    if (holder == 0) {
        HistoryWriterLock lock(db_, "sondrel-cli monitor");
        lock.SetHosts({kAnswering});
        const char held = lock.Held() ? 'y' : 'n';
        (void)!::write(ready[1], &held, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char held = 0;
    // Blocks until the child writes its byte; the parent has closed its own write end.
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(held, 'y');

    std::string out, err;
    EXPECT_EQ(Console({"monitor", kAnswering, "--count", "2", "--interval", "0.1", "--db", db_},
                      out, err),
              kExitUsageError);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("is being written by sondrel-cli monitor (process " +
                       std::to_string(holder) + ")"),
              std::string::npos)
        << err;
    // The only newline is the last character: the refusal is exactly one line.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    // No echo request reached the host: the lock is checked before any probing starts.
    EXPECT_EQ(peer_->EchoRequestsTo(kAnswering).size(), 0u) << "probed anyway";

    // The same run with another file goes ahead while the lock is still held.
    EXPECT_EQ(Console({"monitor", kAnswering, "--count", "2", "--interval", "0.1", "--db",
                       (dir_ / "other.db").string()},
                      out, err),
              kExitAnswered)
        << err;

    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // Once the holder has been killed and reaped, the same file is accepted.
    EXPECT_EQ(Console({"monitor", kAnswering, "--count", "2", "--interval", "0.1", "--db", db_},
                      out, err),
              kExitAnswered)
        << err;
}

// One sample's series per host in /metrics: sent and received.
std::map<std::string, std::pair<long, long>> Counters(const std::string& page) {
    // Maps each host label to its sent and received totals; the first regex group picks which half
    // the number in the third group goes to.
    std::map<std::string, std::pair<long, long>> counters;
    const std::regex line(
        R"re(sondrel_ping_(sent|received)_total\{host="([^"]+)",address="[^"]+"\} (\d+))re");
    for (std::sregex_iterator it(page.begin(), page.end(), line), end; it != end; ++it)
        ((*it)[1] == "sent" ? counters[(*it)[2]].first : counters[(*it)[2]].second) =
            std::stol((*it)[3]);
    return counters;
}

TEST_F(MonitorConsoleLab, MetricsParseAndMatchTheHistory) {
    // The real program, its metrics on a port of the system's choosing.
    const std::string command = std::string(SONDREL_CLI_PATH) + " monitor " + kAnswering + " " +
                                kOutage + " " + kSilent +
                                " --count 14 --interval 0.1 --timeout 300 --json --metrics "
                                "127.0.0.1:0 --db " +
                                db_ + " 2>" + (dir_ / "err").string();
    FILE* run = ::popen(command.c_str(), "r");
    ASSERT_NE(run, nullptr);
    // Once a few rounds are out, the page.
    char buffer[1024];
    int rounds = 0;
    // Reads JSON lines until round 9 is seen, so the page below is fetched with at least nine
    // rounds sent to each host.
    while (rounds < 9 && std::fgets(buffer, sizeof buffer, run))
        if (std::string(buffer).find("\"round\":") != std::string::npos)
            rounds = nlohmann::json::parse(buffer).at("round").get<int>();
    std::ifstream errText(dir_ / "err");
    std::string first;
    std::getline(errText, first);
    std::smatch port;
    ASSERT_TRUE(std::regex_search(first, port, std::regex(R"(127\.0\.0\.1:(\d+)/metrics)")))
        << first;
    httplib::Client client("127.0.0.1", std::stoi(port[1]));
    const auto page = client.Get("/metrics");
    const auto other = client.Get("/");
    // Reading to the end lets the run complete all 14 rounds, so it exits 0 and the history holds
    // 14 rows per host.
    while (std::fgets(buffer, sizeof buffer, run)) {
    }
    ASSERT_EQ(WEXITSTATUS(::pclose(run)), 0);

    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 404);
    const std::string saved = (dir_ / "metrics.txt").string();
    std::ofstream(saved) << page->body;
    // promtool must accept the saved body as valid exposition text.
    EXPECT_EQ(std::system(("promtool check metrics < " + saved).c_str()), 0) << page->body;
    EXPECT_NE(
        page->body.find("sondrel_host_up{host=\"198.51.100.21\",address=\"198.51.100.21\"} 0"),
        std::string::npos);
    EXPECT_NE(page->body.find("sondrel_ping_rtt_seconds_bucket{host=\"198.51.100.20\","
                              "address=\"198.51.100.20\",le=\"+Inf\"}"),
              std::string::npos);

    // The counters are those of the history's first rounds up to the page.
    HistoryStore store({db_});
    const auto counters = Counters(page->body);
    // One pair per host: all three addresses appear on the page.
    ASSERT_EQ(counters.size(), 3u) << page->body;
    for (const auto& [host, figures] : counters) {
        const auto rows = store.Read(host, 0, INT64_MAX, HistoryStore::Resolution::Samples);
        ASSERT_EQ(rows.size(), 14u) << host;
        // Sent lies between the rounds already seen when the page was fetched and the 14 of the
        // whole run.
        ASSERT_GE(figures.first, rounds) << host;
        ASSERT_LE(figures.first, 14) << host;
        // Worked example: if the page showed sent 10, the answered rows among the first 10 in the
        // history must equal received; for kOutage rounds 4 to 8 fall inside, so its received is
        // below sent.
        long answered = 0;
        for (long i = 0; i < figures.first; ++i)
            answered += rows[size_t(i)].lost == 0;
        EXPECT_EQ(figures.second, answered) << host;
    }
    EXPECT_LT(counters.at(kOutage).second, counters.at(kOutage).first);
}

// A service started before its name server knows the host: it keeps running, says once that
// the name is unknown, looks it up again and monitors the host once it resolves.
TEST_F(MonitorConsoleLab, NoHostResolvableAtTheStartKeepsTheMonitorRunning) {
    LabDnsServer dns(std::chrono::milliseconds(5));
    const std::string output = (dir_ / "output").string();
    // Child: stdout and stderr both go to one file, so messages are found by searching its whole
    // text.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::execl(SONDREL_CLI_PATH, "sondrel-cli", "monitor", "later.lab", "--interval", "0.2",
                "--db", db_.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto text = [&] {
        std::ifstream in(output);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Polls the file up to 300 times at 50 ms, about 15 s, and reports whether the text appeared.
    const auto waitFor = [&](const std::string& part) {
        for (int i = 0; i < 300 && text().find(part) == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return text().find(part) != std::string::npos;
    };
    EXPECT_TRUE(waitFor("unknown host later.lab")) << text();
    int status = 0;
    // WNOHANG returns 0 while the child is alive: a host that does not resolve must not end the
    // run.
    EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "still running: " << text();
    // Once the name server knows the host, a later lookup finds it and monitoring starts.
    dns.Add("later.lab", kAnswering);
    EXPECT_TRUE(waitFor("Monitoring later.lab (198.51.100.20)")) << text();
    // A round line with an RTT shows the host was probed after it resolved.
    const std::regex answered("later\\.lab [0-9]+\\.[0-9] ms");
    for (int i = 0; i < 100 && !std::regex_search(text(), answered); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(std::regex_search(text(), answered)) << text();
    ::kill(child, SIGINT);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Interrupted with SIGINT after answers came, the run exits kExitAnswered.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kExitAnswered) << text();
    const std::string all = text();
    // Counts every "unknown host" in the whole output: the repeated lookups before the name
    // resolved must not repeat the notice.
    size_t told = 0;
    for (size_t at = all.find("unknown host"); at != std::string::npos;
         at = all.find("unknown host", at + 1))
        ++told;
    EXPECT_EQ(told, 1u) << all;
}

} // namespace
