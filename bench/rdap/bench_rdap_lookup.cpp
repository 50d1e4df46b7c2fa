// An RDAP domain lookup in the lab with the bootstrap file cached: the registry's and the
// registrar's documents from the query to the lines shown, in process and as sondrel-cli,
// beside curl fetching the same two documents in the same run; then the console's peak memory
// for an answer of almost 8 MiB. Prints figures only.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "CommandHost.h"
#include "RdapCommand.h"
#include "RdapLab.h"

// posix_spawnp hands this to each child, so the XDG_CACHE_HOME that main sets with setenv reaches
// sondrel-cli and curl as well.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// With 20 samples, Median returns element 10 of the sorted copy, the upper of the two middle
// values.
constexpr int kRuns = 20;

// The lines reach no window: what is measured is the lookup and the rendering.
class CountingHost : public CommandHost {
public:
    void AppendLine(const std::string&) override { ++lines; }
    // Takes exactly Count() lines from the block through Next(), adds each line's size to bytes
    // and counts it, so the block is read as a window would read it but nothing is drawn.
    void AppendBlockCaretAtFirst(LineBlock& block) override {
        for (size_t i = block.Count(); i > 0; --i)
            bytes += block.Next().size(), ++lines;
    }
    void ProcessMessages() override {}
    void ShowErrorBox(const std::string&, const std::string&) override {}
    size_t lines = 0;
    size_t bytes = 0;
};

// Sorts a copy, so the caller's samples keep their run order.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs argv with its output thrown away; its wall time in ms.
double Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the child's stdout and stderr are reopened on /dev/null, so this process's own printf
    // output is unaffected.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The clock starts before the spawn, so the figure includes process start, and it stops after
    // waitpid, so it includes exit.
    const auto start = Clock::now();
    pid_t pid = -1;
    // posix_spawnp searches PATH, which is how a bare "curl" is found; if the spawn fails, -1 is
    // returned as the time.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::printf("cannot start %s\n", argv[0]);
        return -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::printf("%s exited with status %d\n", argv[0], WEXITSTATUS(status));
    return ms;
}

// A domain answer of almost `bytes`: one remark of 80-character lines.
std::string BigDocument(size_t bytes) {
    nlohmann::json lines = nlohmann::json::array();
    const std::string line(80, 'x');
    // Starts at 200 bytes for the wrapping keys and adds 83 bytes per line (80 x's, two quotes and
    // a comma). For 8 MiB − 4096 = 8 384 512 bytes, that comes to about 101 000 lines, just under
    // the limit.
    for (size_t size = 200; size + line.size() + 3 < bytes; size += line.size() + 3)
        lines.push_back(line);
    return nlohmann::json{{"objectClassName", "domain"},
                          {"ldhName", "big.lab"},
                          {"remarks", {{{"title", "bulk"}, {"description", lines}}}}}
        .dump();
}

} // namespace

int main() {
    if (!lab::InLab()) {
        std::printf("bench_rdap_lookup needs the network lab (scripts/bench.sh runs it there)\n");
        return 0;
    }
    rdaplab::Services services;
    nlohmann::json routes = rdaplab::LabRoutes();
    const std::string big = BigDocument(8u * 1024 * 1024 - 4096);
    // Adds the oversized answer as one more route beside the lab's usual ones, before SetRoutes
    // hands the table to the services.
    routes["registry.rdap.lab/domain/big.lab"] = {{"status", 200}, {"body", big}};
    services.SetRoutes(routes);
    rdaplab::TempFolder cache;
    ::setenv("XDG_CACHE_HOME", cache.Path().c_str(), 1);
    RdapOptions options;
    options.bootstrapBaseUrl = rdaplab::kBootstrap;
    options.extraCaFile = services.CaFile();

    CountingHost warm;
    // This untimed lookup must show both the registry's and the registrar's URL. Anything else
    // stops the benchmark before any figure is taken.
    if (RunRdapLookup("example.lab", options, warm).shownUrls.size() != 2) {
        std::printf("the lab's lookup failed\n");
        return 1;
    }

    std::vector<double> inProcess, console, curl;
    const std::string cli = SONDREL_CLI_PATH;
    const std::string registry = std::string(rdaplab::kRegistry) + "domain/example.lab";
    const std::string registrar = std::string(rdaplab::kRegistrar) + "domain/example.lab";
    // Each round runs all three variants back to back, so a change in the machine's load falls on
    // all of them alike.
    for (int i = 0; i < kRuns; ++i) {
        CountingHost host;
        const auto start = Clock::now();
        RunRdapLookup("example.lab", options, host);
        inProcess.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        console.push_back(Spawn({cli, "rdap", "example.lab", "--bootstrap", rdaplab::kBootstrap,
                                 "--ca-file", services.CaFile()}));
        // Two -o options with two URLs make one curl process fetch both documents, as one lookup
        // does, and discard the bodies.
        curl.push_back(Spawn({"curl", "-sS", "--cacert", services.CaFile(), "-H",
                              "Accept: application/rdap+json", "-o", "/dev/null", registry, "-o",
                              "/dev/null", registrar}));
    }
    std::printf("domain lookup, registry and registrar, bootstrap cached (median of %d):\n", kRuns);
    std::printf("  RunRdapLookup in process   %7.2f ms  (%.2fx curl)\n", Median(inProcess),
                Median(inProcess) / Median(curl));
    std::printf("  sondrel-cli rdap           %7.2f ms  (%.2fx curl)\n", Median(console),
                Median(console) / Median(curl));
    std::printf("  curl, the same two URLs    %7.2f ms\n", Median(curl));

    // Peak memory through peak_rss, a small process of its own: a child of this process would
    // start with this process's memory counted.
    auto peakKiB = [&](const std::string& query) {
        const std::string command = std::string(PEAK_RSS_PATH) + " " + cli + " rdap " + query +
                                    " --bootstrap " + rdaplab::kBootstrap + " --ca-file " +
                                    services.CaFile();
        FILE* run = ::popen(command.c_str(), "r");
        int status = -1;
        long peak = -1;
        if (run == nullptr || std::fscanf(run, "%d %ld", &status, &peak) != 2 || status != 0)
            std::printf("sondrel-cli rdap %s did not run as expected\n", query.c_str());
        if (run != nullptr)
            ::pclose(run);
        return peak;
    };
    const long smallKiB = peakKiB("example.lab");
    // This time covers the whole peak_rss run, including the starts of both processes.
    const auto bigStart = Clock::now();
    const long bigKiB = peakKiB("big.lab");
    const double bigMs = std::chrono::duration<double, std::milli>(Clock::now() - bigStart).count();
    const double answerKiB = double(big.size()) / 1024;
    std::printf("answer of %.0f KiB (sondrel-cli rdap big.lab, %.0f ms):\n", answerKiB, bigMs);
    // For example, a big run of 60 000 KiB against a small one of 20 000 KiB, with an answer of
    // about 8 188 KiB, prints 4.89x.
    std::printf("  peak memory %ld KiB; a small answer's %ld KiB; the difference is %.2fx the "
                "answer\n",
                bigKiB, smallKiB, double(bigKiB - smallKiB) / answerKiB);
    return 0;
}
