// The RDAP lookup against the lab's HTTPS server: a domain with its registrar, an IDN, IPv4 and
// IPv6 networks, an AS number; every failure as one line; the bootstrap cache fresh, stale and
// revalidated; Esc; and sondrel-cli rdap.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ConsoleMain.h"
#include "FakeCommandHost.h"
#include "ProgramOutput.h"
#include "RdapBootstrapCache.h"
#include "RdapCommand.h"
#include "RdapLab.h"

namespace {

using nlohmann::json;
using namespace rdaplab;

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class RdapLab : public testing::Test {
protected:
    void SetUp() override {
        SONDREL_REQUIRE_LAB();
        services_ = std::make_unique<Services>();
        services_->SetRoutes(LabRoutes());
        options_.bootstrapBaseUrl = kBootstrap;
        options_.extraCaFile = services_->CaFile();
        options_.cacheDirectory = cache_.Path() + "/sondrel/rdap";
        options_.answerTimeoutMs = 5000;
    }

    // The lookup's pane lines (and what it returned) on a host of its own.
    RdapSummary Lookup(const std::string& typed, std::vector<std::string>& lines) {
        FakeCommandHost host;
        const RdapSummary summary = RunRdapLookup(typed, options_, host);
        lines = host.lines;
        return summary;
    }

    std::vector<std::string> PathsAsked() const {
        std::vector<std::string> paths;
        for (const auto& r : services_->Requests())
            paths.push_back(r["host"].get<std::string>() + r["path"].get<std::string>());
        return paths;
    }

    // `sondrel-cli rdap ARGS` against the lab, its standard output on a pseudo-terminal or a
    // pipe; everything it wrote there.
    std::string CliOutput(std::vector<std::string> args, bool terminal) {
        args.insert(args.begin(), {SONDREL_CLI_PATH, "rdap"});
        args.insert(args.end(), {"--bootstrap", kBootstrap, "--ca-file", services_->CaFile()});
        setenv("XDG_CACHE_HOME", cache_.Path().c_str(), 1);
        return ProgramOutput(std::move(args), terminal);
    }

    // The peak resident memory in KiB of `sondrel-cli rdap QUERY [--json]`, measured by a small
    // process of its own.
    long PeakKiB(const std::string& query, bool json) {
        setenv("XDG_CACHE_HOME", cache_.Path().c_str(), 1);
        const std::string command = std::string(PEAK_RSS_PATH) + " " + SONDREL_CLI_PATH + " rdap " +
                                    query + (json ? " --json" : "") + " --bootstrap " + kBootstrap +
                                    " --ca-file " + services_->CaFile();
        int status = -1;
        const long peak = PeakResidentKiB(command, status);
        if (peak < 0)
            ADD_FAILURE() << "peak_rss did not report";
        return peak;
    }

    std::unique_ptr<Services> services_;
    TempFolder cache_;
    RdapOptions options_;
};

TEST_F(RdapLab, DomainShowsRegistryThenRegistrar) {
    std::vector<std::string> lines;
    const RdapSummary summary = Lookup("https://www.Example.LAB/", lines);
    EXPECT_EQ(summary.query, "example.lab/");
    EXPECT_EQ(summary.shownUrls,
              (std::vector<std::string>{std::string(kRegistry) + "domain/example.lab",
                                        std::string(kRegistrar) + "domain/example.lab"}));
    const std::vector<std::string> expected = {
        "",
        "RDAP results for example.lab from https://registry.rdap.lab/domain/example.lab",
        "",
        "Object: domain",
        "Domain Name: example.lab",
        "Status: active",
        "Registered: 1995-08-14T04:00:00Z",
        "Expires: 2027-08-13T04:00:00Z",
        "Name Server: ns1.example.lab",
        "Name Server: ns2.example.lab",
        "Registrar: Lab Registrar",
        "Registrar IANA ID: 9999",
        "",
        "",
        "RDAP results for example.lab from https://registrar.rdap.lab/domain/example.lab",
        "",
        "Object: domain",
        "Domain Name: example.lab",
        "Registrar: Lab Registrar",
        "Abuse Contact Email: abuse@lab",
        "Abuse Contact Phone: +1.555",
        "Registrant: Ada Example",
        ""};
    EXPECT_EQ(lines, expected);

    // The service's HTTPS address was chosen, RDAP's type asked for, and the bootstrap file
    // cached privately.
    const auto requests = services_->Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1]["headers"]["accept"], "application/rdap+json");
    const auto cached = ReadCachedBootstrap(options_.cacheDirectory, "dns.json");
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->url, std::string(kBootstrap) + "dns.json");
    EXPECT_EQ(cached->etag, "\"dns-1\"");

    // A registrar that fails is one line under the registry's block.
    services_->ClearRequests();
    EXPECT_EQ(Lookup("half.lab", lines).shownUrls.size(), 1u);
    EXPECT_EQ(lines.back(), "half.lab was not found at registrar.rdap.lab.");
    // The fresh cache served: no bootstrap file was asked for again.
    EXPECT_EQ(PathsAsked(), (std::vector<std::string>{"registry.rdap.lab/domain/half.lab",
                                                      "registrar.rdap.lab/domain/half.lab"}));
}

TEST_F(RdapLab, IdnAddressesAndAsNumbers) {
    struct Case {
        const char* typed;
        const char* header;
        std::vector<std::string> some;
    };
    const Case cases[] = {
        {"Bücher.lab",
         "RDAP results for xn--bcher-kva.lab from "
         "https://registry.rdap.lab/domain/xn--bcher-kva.lab",
         {"Unicode Name: bücher.lab"}},
        {"198.51.100.7",
         "RDAP results for 198.51.100.7 from https://registry.rdap.lab/ip/198.51.100.7",
         {"Range: 198.51.100.0 - 198.51.100.255", "Name: LAB-V4", "Country: NL",
          "Parent: NET-198"}},
        {"2001:db8:0::1/48",
         "RDAP results for 2001:db8::/48 from https://registry.rdap.lab/ip/2001:db8::/48",
         {"Range: 2001:db8:: - 2001:db8:0:ffff:ffff:ffff:ffff:ffff", "Name: LAB-V6"}},
        {"as64500",
         "RDAP results for AS64500 from https://registry.rdap.lab/autnum/64500",
         {"AS Number: AS64500", "Name: LAB-AS", "Type: DIRECT ALLOCATION"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines;
        EXPECT_TRUE(Lookup(c.typed, lines).Shown()) << c.typed;
        ASSERT_GE(lines.size(), 2u) << c.typed;
        EXPECT_EQ(lines[1], c.header);
        for (const auto& line : c.some)
            EXPECT_TRUE(Contains(lines, line)) << c.typed << ": " << line;
    }
}

TEST_F(RdapLab, EachFailureIsOneLine) {
    struct Case {
        const char* typed;
        std::string line; // the start of the one line
        bool notFound = false;
    };
    const Case cases[] = {
        {"missing.lab",
         "missing.lab was not found at registry.rdap.lab (Not Found: missing.lab is not "
         "registered).",
         true},
        {"gone.lab", "gone.lab was not found at registry.rdap.lab.", true},
        {"busy.lab", "registry.rdap.lab answers too many queries; it asks to wait 120 seconds."},
        {"error.lab", "registry.rdap.lab answered with HTTP status 500."},
        {"loop.lab", "https://registry.rdap.lab/domain/loop.lab redirected more than 5 times."},
        {"slow.lab", "registry.rdap.lab did not send its whole answer within 5 seconds."},
        {"endless.lab",
         "The answer from registry.rdap.lab is larger than 8 MiB; it was not read further."},
        {"broken.lab", "The answer from registry.rdap.lab is not valid JSON."},
        {"deep.lab",
         "The answer from registry.rdap.lab nests deeper than 64 levels; it is not shown."},
        {"html.lab",
         "The answer from registry.rdap.lab is text/html; charset=utf-8, not RDAP's JSON; it is "
         "not shown."},
        {"x.untrusted", "The TLS certificate of untrusted.rdap.lab could not be verified: "},
        {"example.nowhere", "No RDAP service is registered for .nowhere; try WHOIS."},
        {"not a name",
         "'not a name' is not a domain name, an IP address or prefix, or an AS number."},
        {"203.0.113.9", "No RDAP service is registered for 203.0.113.9; try WHOIS."},
        {"escape.lab",
         "The answer from registry.rdap.lab is text/html ]0;owned , not RDAP's JSON; it is not "
         "shown."},
        {"arrays.lab",
         "The answer from registry.rdap.lab would take more than 40 MiB to hold; it is not "
         "shown."},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines;
        const RdapSummary summary = Lookup(c.typed, lines);
        ASSERT_EQ(lines.size(), 1u) << c.typed << ": " << (lines.empty() ? "" : lines[0]);
        EXPECT_EQ(lines[0].substr(0, c.line.size()), c.line) << c.typed;
        EXPECT_FALSE(summary.Shown());
        EXPECT_EQ(summary.notFound, c.notFound) << c.typed;
    }
}

// A large answer is rendered in pieces as the pane reads it: every line arrives once, in order.
TEST_F(RdapLab, LargeAnswerIsShownWhole) {
    constexpr int kLines = 60000; // about 6 MB, some 8 MB of lines: more than one piece
    json description = json::array();
    for (int i = 0; i < kLines; ++i)
        description.push_back("line " + std::to_string(i) + " " + std::string(90, 'x'));
    json routes = LabRoutes();
    routes["registry.rdap.lab/domain/large.lab"] =
        Document({{"objectClassName", "domain"},
                  {"ldhName", "large.lab"},
                  {"remarks", {{{"title", "bulk"}, {"description", description}}}}});
    services_->SetRoutes(routes);
    std::vector<std::string> lines;
    ASSERT_TRUE(Lookup("large.lab", lines).Shown());
    ASSERT_EQ(lines.size(), size_t(3 + 3 + kLines + 1));
    EXPECT_EQ(lines[5], "Remark: bulk");
    for (int i = 0; i < kLines; ++i)
        ASSERT_EQ(lines[size_t(6 + i)], "  " + description[size_t(i)].get<std::string>()) << i;
    EXPECT_EQ(lines.back(), "");
}

// Esc during a slow answer stops the lookup at once; the stop was read all along.
TEST_F(RdapLab, EscStopsALookup) {
    FakeCommandHost host;
    // Esc once, half a second in: the lookup reads the stop between its waits.
    host.onAbortAsked = [&host, pressed = false]() mutable {
        if (!pressed && host.Elapsed() > 500) {
            pressed = true;
            host.RequestAbort();
        }
    };
    options_.answerTimeoutMs = 30000;
    RunRdapLookup("slow.lab", options_, host);
    EXPECT_EQ(host.lines, (std::vector<std::string>{"The RDAP lookup was stopped."}));
    EXPECT_LT(host.Elapsed(), 10000);
    EXPECT_FALSE(host.AbortRequested());
    EXPECT_LT(host.longestProcessGapMs, 1000);
}

TEST_F(RdapLab, BootstrapCacheStaleRevalidatedAndDown) {
    const int64_t now = int64_t(std::time(nullptr));
    std::vector<std::string> lines;
    // No copy and no bootstrap server: one line.
    options_.bootstrapBaseUrl = kDownBase;
    Lookup("example.lab", lines);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("The RDAP bootstrap file https://down.rdap.lab/dns.json could not be "
                             "fetched (No connection to down.rdap.lab: ",
                             0),
              0u)
        << lines[0];

    // A stale copy with the bootstrap server down is used, with one line saying so.
    const std::string file = BootstrapFile({{{"lab"}, {kRegistry}}}).dump();
    ASSERT_TRUE(
        WriteCachedBootstrap(options_.cacheDirectory, "dns.json",
                             {std::string(kDownBase) + "dns.json", now - 3 * 86400, "", "", file}));
    EXPECT_EQ(Lookup("example.lab", lines).shownUrls.size(), 2u);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("The RDAP bootstrap file https://down.rdap.lab/dns.json could not be "
                             "refreshed (No connection to down.rdap.lab: ",
                             0),
              0u)
        << lines[0];
    EXPECT_NE(lines[0].find("); the copy of "), std::string::npos);
    EXPECT_EQ(lines[2],
              "RDAP results for example.lab from https://registry.rdap.lab/domain/example.lab");

    // A stale copy whose validator still holds is revalidated (304) and kept, now fresh.
    options_.bootstrapBaseUrl = kBootstrap;
    ASSERT_TRUE(WriteCachedBootstrap(
        options_.cacheDirectory, "dns.json",
        {std::string(kBootstrap) + "dns.json", now - 3 * 86400, "\"dns-1\"", "", file}));
    services_->ClearRequests();
    EXPECT_EQ(Lookup("example.lab", lines).shownUrls.size(), 2u);
    const auto requests = services_->Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0]["path"], "/dns.json");
    EXPECT_EQ(requests[0]["headers"]["if-none-match"], "\"dns-1\"");
    EXPECT_GE(ReadCachedBootstrap(options_.cacheDirectory, "dns.json")->fetched, now);
    EXPECT_EQ(lines[1],
              "RDAP results for example.lab from https://registry.rdap.lab/domain/example.lab");
}

// Whatever an answer within the size bound holds, the console takes at most 64 MiB more than
// for a small answer: one that would cost too much as a tree is refused, one that fits is
// shown (and, with --json, written as its own text, never parsed again).
TEST_F(RdapLab, AnswersOfAnyShapeStayWithinTheMemoryBound) {
    const long base[2] = {PeakKiB("as64500", false), PeakKiB("as64500", true)};
    for (const char* query : {"arrays.lab", "strings.lab"})
        for (const bool json : {false, true}) {
            const long grown = PeakKiB(query, json) - base[json];
            std::printf("%s%s: %.1f MiB more than a small answer\n", query, json ? " (JSON)" : "",
                        double(grown) / 1024);
            EXPECT_LE(grown, 64 * 1024) << query << (json ? " (JSON)" : "");
        }
    std::vector<std::string> lines;
    ASSERT_TRUE(Lookup("strings.lab", lines).Shown());
    EXPECT_EQ(lines.size(), 3u + 3u + 350'001u + 1u);
}

// On a terminal, what would reorder the line or act (bidirectional controls, separators, C1,
// DEL) is shown visibly, in text and as \uXXXX in JSON; a pipe gets the document's own bytes.
TEST_F(RdapLab, InvisibleCharactersAreVisibleOnATerminal) {
    const std::string text = CliOutput({"bidi.lab"}, true);
    EXPECT_NE(text.find("  <U+202E>evil<U+200F><U+2028>xM-^[2J ."), std::string::npos) << text;
    const std::string json = CliOutput({"bidi.lab", "--json"}, true);
    EXPECT_NE(json.find(R"(["\u202eevil\u200f\u2028x\u009b2J\u007f."])"), std::string::npos)
        << json;
    for (const std::string& shown : {text, json})
        for (const char* raw : {"\u202e", "\u200f", "\u2028", "\u009b", "\x7f"})
            EXPECT_EQ(shown.find(raw), std::string::npos) << shown;
    const std::string piped = CliOutput({"bidi.lab", "--json"}, false);
    EXPECT_NE(piped.find("[\"\u202e"
                         "evil\u200f\u2028x\u009b"
                         "2J\x7f.\"]"),
              std::string::npos)
        << piped;
}

// A cache file that is not ours alone is not read: one line, the file fetched again and the
// copy replaced by a file of our own.
TEST_F(RdapLab, ACacheFileNotOursAloneIsFetchedAgain) {
    std::vector<std::string> lines;
    ASSERT_TRUE(Lookup("as64500", lines).Shown());
    const std::string file = options_.cacheDirectory + "/asn.json";
    ASSERT_EQ(::unlink(file.c_str()), 0);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    services_->ClearRequests();
    ASSERT_TRUE(Lookup("as64500", lines).Shown());
    EXPECT_EQ(lines[0], "The cached RDAP bootstrap file " + file +
                            " is not used (it is not a regular file); it is fetched again.");
    EXPECT_EQ(PathsAsked(), (std::vector<std::string>{"bootstrap.rdap.lab/asn.json",
                                                      "registry.rdap.lab/autnum/64500"}));
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

// sondrel-cli rdap: the documents as received with --json, and its exit statuses.
TEST_F(RdapLab, Console) {
    const std::string command = "XDG_CACHE_HOME=" + cache_.Path() + " " + SONDREL_CLI_PATH +
                                " rdap example.lab --json --bootstrap " + kBootstrap +
                                " --ca-file " + services_->CaFile();
    FILE* run = ::popen(command.c_str(), "r");
    ASSERT_NE(run, nullptr);
    std::string output;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, run)) > 0;)
        output.append(buffer, n);
    const int status = ::pclose(run);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    std::istringstream results(output);
    std::vector<json> documents;
    for (std::string line; std::getline(results, line);)
        documents.push_back(json::parse(line));
    ASSERT_EQ(documents.size(), 2u) << output;
    EXPECT_EQ(documents[0]["type"], "rdap");
    EXPECT_EQ(documents[0]["url"], std::string(kRegistry) + "domain/example.lab");
    EXPECT_EQ(documents[0]["document"],
              json::parse(
                  LabRoutes()["registry.rdap.lab/domain/example.lab"]["body"].get<std::string>()));
    EXPECT_EQ(documents[1]["url"], std::string(kRegistrar) + "domain/example.lab");

    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string out;
    };
    const std::string bootstrap = kBootstrap, ca = services_->CaFile();
    const Case cases[] = {
        {{"rdap", "as64500"}, kExitAnswered, "RDAP results for AS64500 from "},
        {{"rdap", "missing.lab"}, kExitNoAnswer, "missing.lab was not found at "},
        {{"rdap", "example.nowhere"}, kExitNoAnswer, "No RDAP service is registered for .nowhere"},
        {{"rdap", "x.untrusted"}, kExitNoAnswer, "The TLS certificate of untrusted.rdap.lab"},
        {{"rdap", "not a name"}, kExitUsageError, "'not a name' is not a domain name"},
        // No bound is not a bound: libcurl would wait for ever.
        {{"rdap", "slow.lab", "--timeout", "0"}, kExitUsageError, ""},
    };
    setenv("XDG_CACHE_HOME", cache_.Path().c_str(), 1);
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--bootstrap", bootstrap, "--ca-file", ca});
        std::ostringstream out, err;
        EXPECT_EQ(RunConsole(args, out, err), c.exit) << c.args[1] << err.str();
        EXPECT_NE(out.str().find(c.out), std::string::npos) << out.str();
    }
    std::ostringstream out, err;
    EXPECT_EQ(RunConsole({"whois", "example.com", "--ca-file", ca}, out, err), kExitUsageError);
}

} // namespace
