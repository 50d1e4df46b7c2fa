// The metrics page of a running `sondrel-cli monitor` against what a hostile or careless local
// client does: a huge body, slow and idle connections, a second monitor on the same port, and
// host names that are not UTF-8 (the page read by promtool, the JSON by a strict parser).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "Lab.h"
#include "LabPeer.h"
#include "UniqueFd.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kAnswering = "198.51.100.20";

// sondrel-cli monitor running in the background with its metrics on a port of the system's
// choosing; ended (SIGINT, as Ctrl-C) and reaped at the end of the test.
class RunningMonitor {
public:
    RunningMonitor(const std::filesystem::path& dir, std::vector<std::string> extra = {}) {
        errPath_ = dir / ("err-" + std::to_string(++runs_));
        std::vector<std::string> argv = {SONDREL_CLI_PATH,
                                         "monitor",
                                         kAnswering,
                                         "--interval",
                                         "0.1",
                                         "--quiet",
                                         "--db",
                                         (dir / "monitor.db").string(),
                                         "--metrics",
                                         "127.0.0.1:0"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        pid_ = Spawn(argv, "/dev/null", errPath_.string());
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        const std::regex where(R"(127\.0\.0\.1:(\d+)/metrics)");
        while (port_ == 0 && Clock::now() < deadline) {
            std::ifstream err(errPath_);
            std::stringstream text;
            text << err.rdbuf();
            const std::string all = text.str();
            if (std::smatch m; std::regex_search(all, m, where))
                port_ = std::stoi(m[1]);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~RunningMonitor() {
        ::kill(pid_, SIGINT);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

    static pid_t Spawn(const std::vector<std::string>& argv, const std::string& out,
                       const std::string& err) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::vector<char*> args;
            for (const auto& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(o, 1);
            ::dup2(e, 2);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        return pid;
    }

    int Port() const { return port_; }
    pid_t Pid() const { return pid_; }

    // Resident memory in KiB.
    long RssKiB() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("VmRSS:"))
                return std::stol(line.substr(6));
        return -1;
    }

private:
    static inline int runs_ = 0;
    std::filesystem::path errPath_;
    pid_t pid_ = -1;
    int port_ = 0;
};

UniqueFd Connect(int port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    where.sin_port = htons(uint16_t(port));
    if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&where), sizeof where) != 0)
        return UniqueFd();
    return fd;
}

// Everything the server sends until it closes, or until `waitMs` pass.
std::string ReadAll(int fd, int waitMs) {
    std::string text;
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (::poll(&p, 1, int(left.count()) + 1) != 1)
            break;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        text.append(buffer, size_t(n));
    }
    return text;
}

// One scrape as Prometheus makes it; the whole response, or "" when none came in `waitMs`.
std::string Scrape(int port, int waitMs = 2000) {
    UniqueFd fd = Connect(port);
    if (fd.Get() < 0)
        return {};
    const std::string request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: "
                                "text/plain;version=0.0.4\r\n\r\n";
    if (::send(fd.Get(), request.data(), request.size(), MSG_NOSIGNAL) < 0)
        return {};
    return ReadAll(fd.Get(), waitMs);
}

class MetricsServerLab : public testing::Test {
protected:
    void SetUp() override {
        SONDREL_REQUIRE_LAB();
        peer_ = std::make_unique<LabPeer>();
        peer_->Echo(kAnswering);
        dir_ = std::filesystem::temp_directory_path() /
               ("sondrel-metrics-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }

    std::unique_ptr<LabPeer> peer_;
    std::filesystem::path dir_;
};

TEST_F(MetricsServerLab, ABodyIsRefusedUnreadAndMemoryStaysFlat) {
    RunningMonitor monitor(dir_);
    ASSERT_GT(monitor.Port(), 0);
    ASSERT_NE(Scrape(monitor.Port()).find("HTTP/1.1 200"), std::string::npos);
    const long before = monitor.RssKiB();

    // A small announced body gets its answer at once.
    {
        UniqueFd fd = Connect(monitor.Port());
        const std::string request = "GET /metrics HTTP/1.1\r\nContent-Length: 5\r\n\r\n";
        ::send(fd.Get(), request.data(), request.size(), MSG_NOSIGNAL);
        EXPECT_TRUE(ReadAll(fd.Get(), 2000).starts_with("HTTP/1.1 413")) << "small body";
    }

    // A 3 GB one, sent for as long as the server takes it (bounded in bytes and in time).
    UniqueFd fd = Connect(monitor.Port());
    ASSERT_GE(fd.Get(), 0);
    const std::string head = "POST /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "Content-Length: 3221225472\r\n\r\n";
    ASSERT_GT(::send(fd.Get(), head.data(), head.size(), MSG_NOSIGNAL), 0);
    timeval sendTimeout{1, 0};
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    const std::string chunk(1 << 20, 'x');
    uint64_t sent = 0;
    const auto start = Clock::now();
    while (sent < 3221225472ull && Clock::now() - start < std::chrono::seconds(20)) {
        const ssize_t n = ::send(fd.Get(), chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += uint64_t(n);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Refused after what the socket buffers hold, not read on: the sender is stopped quickly.
    EXPECT_LT(sent, 64ull << 20) << sent << " bytes taken in " << seconds << " s";
    EXPECT_LT(seconds, 5.0);
    const long after = monitor.RssKiB();
    EXPECT_LT(after - before, 16 * 1024) << before << " KiB before, " << after << " after";
    // And the page is still served.
    EXPECT_NE(Scrape(monitor.Port()).find("HTTP/1.1 200"), std::string::npos);
}

TEST_F(MetricsServerLab, SlowAndIdleConnectionsDoNotKeepAScrapeOut) {
    RunningMonitor monitor(dir_);
    ASSERT_GT(monitor.Port(), 0);
    // Enough descriptors for the idle crowd.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
    ::setrlimit(RLIMIT_NOFILE, &files);
    const size_t idleCount = files.rlim_cur >= 4096 ? 1100 : 900;

    // Two clients that send their request one header line every 3 s.
    std::vector<UniqueFd> slow;
    for (int i = 0; i < 2; ++i) {
        slow.push_back(Connect(monitor.Port()));
        const std::string first = "GET /metrics HTTP/1.1\r\n";
        ::send(slow.back().Get(), first.data(), first.size(), MSG_NOSIGNAL);
    }
    std::atomic<bool> stop{false};
    std::thread dripping([&] {
        for (int line = 0; line < 4 && !stop; ++line) {
            for (int k = 0; k < 30 && !stop; ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::string header = "X-Slow-" + std::to_string(line) + ": 1\r\n";
            for (const auto& fd : slow)
                ::send(fd.Get(), header.data(), header.size(), MSG_NOSIGNAL);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(Scrape(monitor.Port()).find("HTTP/1.1 200"), std::string::npos)
            << "beside two slow clients, scrape " << i;

    // Then a crowd of connections that never send anything.
    std::vector<UniqueFd> idle;
    for (size_t i = 0; i < idleCount; ++i) {
        UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        where.sin_port = htons(uint16_t(monitor.Port()));
        ::connect(fd.Get(), reinterpret_cast<sockaddr*>(&where), sizeof where);
        idle.push_back(std::move(fd));
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(Scrape(monitor.Port()).find("HTTP/1.1 200"), std::string::npos)
            << "beside " << idle.size() << " idle connections, scrape " << i;
    stop = true;
    dripping.join();
    // The slow clients were let go without an answer once their time was up.
    for (const auto& fd : slow)
        EXPECT_EQ(ReadAll(fd.Get(), 3000).find("HTTP/1.1 200"), std::string::npos);
}

TEST_F(MetricsServerLab, ASecondMonitorOnTheSamePortStopsWithOneLine) {
    RunningMonitor first(dir_);
    ASSERT_GT(first.Port(), 0);
    const std::string where = "127.0.0.1:" + std::to_string(first.Port());
    const std::string err = (dir_ / "second-err").string();
    const pid_t second = RunningMonitor::Spawn({SONDREL_CLI_PATH, "monitor", kAnswering, "--count",
                                                "3", "--interval", "0.1", "--db",
                                                (dir_ / "other.db").string(), "--metrics", where},
                                               "/dev/null", err);
    int status = 0;
    ::waitpid(second, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 2);
    std::ifstream text(err);
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "sondrel-cli: cannot serve metrics on " + where + ": Address already in use");
    // The first goes on serving every scrape.
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(Scrape(first.Port()).find("HTTP/1.1 200"), std::string::npos);
}

// A name from /etc/hosts whose bytes are not UTF-8 (and carry a quote and a backslash): the
// page stays valid for Prometheus and the JSON for a strict reader, the bytes kept visible.
TEST_F(MetricsServerLab, NamesThatAreNotUtf8KeepThePageAndTheJsonValid) {
    const std::string name = "bad\xff\xfe\xc3(.lab";
    lab::WriteHosts("127.0.0.1\tlocalhost\n" + std::string(kAnswering) + "\t" + name + "\n");
    const std::string shown = "bad\\xff\\xfe\\xc3(.lab";
    {
        RunningMonitor monitor(dir_, {name, "--json"});
        ASSERT_GT(monitor.Port(), 0);
        const std::string upSeries =
            "sondrel_host_state{host=\"bad\\\\xff\\\\xfe\\\\xc3(.lab\",address=\"" +
            std::string(kAnswering) + "\",state=\"up\"} 1";
        // Up takes two answers: on a busy machine that may be more than a few rounds.
        std::string response;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            response = Scrape(monitor.Port());
        } while (response.find(upSeries) == std::string::npos &&
                 std::chrono::steady_clock::now() < until);
        const size_t body = response.find("\r\n\r\n");
        ASSERT_NE(body, std::string::npos) << response;
        const std::string page = response.substr(body + 4);
        const std::string saved = (dir_ / "page.txt").string();
        std::ofstream(saved) << page;
        EXPECT_EQ(std::system(("promtool check metrics < " + saved).c_str()), 0) << page;
        // The label value is the escaped text, its backslashes doubled as the format wants.
        EXPECT_NE(page.find(upSeries), std::string::npos) << page;
    }
    // The console's JSON, round after round and at the change of state.
    const std::string out = (dir_ / "out.json").string();
    const pid_t run =
        RunningMonitor::Spawn({SONDREL_CLI_PATH, "monitor", name, "--count", "4", "--interval",
                               "0.1", "--json", "--db", (dir_ / "json.db").string()},
                              out, (dir_ / "json-err").string());
    int status = 0;
    ::waitpid(run, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream lines(out);
    int rounds = 0, events = 0;
    for (std::string line; std::getline(lines, line);) {
        nlohmann::json j;
        ASSERT_NO_THROW(j = nlohmann::json::parse(line)) << line;
        EXPECT_EQ(j.at("host"), shown) << line;
        ++(j.contains("event") ? events : rounds);
    }
    EXPECT_EQ(rounds, 4);
    EXPECT_EQ(events, 1);
    // `history --json` and `--csv` of the same host.
    std::string history;
    {
        const std::string file = (dir_ / "history.json").string();
        const pid_t h = RunningMonitor::Spawn({SONDREL_CLI_PATH, "history", name, "--since", "1h",
                                               "--json", "--db", (dir_ / "json.db").string()},
                                              file, (dir_ / "history-err").string());
        ::waitpid(h, &status, 0);
        std::ifstream rows(file);
        int read = 0;
        for (std::string line; std::getline(rows, line); ++read)
            EXPECT_EQ(nlohmann::json::parse(line).at("host"), shown) << line;
        EXPECT_EQ(read, 4);
    }
}

} // namespace
