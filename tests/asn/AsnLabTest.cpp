// The AS lookups against the lab's name server: the resolver's answers and its cache, and the
// console's trace through the lab's routers with --asn, with the server answering and silent.
#include <gtest/gtest.h>
#include <poll.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "AsnResolver.h"
#include "ConsoleMain.h"
#include "Lab.h"
#include "LabDnsServer.h"
#include "LabRouters.h"
#include "ProgramOutput.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRouters = 3;

std::string Reversed(const std::string& dottedQuad) {
    std::vector<std::string> parts;
    std::istringstream in(dottedQuad);
    for (std::string part; std::getline(in, part, '.');)
        parts.insert(parts.begin(), part);
    return parts[0] + "." + parts[1] + "." + parts[2] + "." + parts[3];
}

// Router i (and the end host, as router kRouters + 1) is in AS 64500 + i, named "LAB-Ri".
void AddLabNetworks(LabDnsServer& dns, const LabRouters& routers, const AsnZones& zones = {}) {
    for (int i = 1; i <= kRouters + 1; ++i) {
        const std::string address =
            i <= kRouters ? LabRouters::RouterAddress(i) : routers.EndAddress();
        const std::string as = std::to_string(64500 + i);
        dns.AddTxt(Reversed(address) + "." + zones.origin,
                   as + " | 203.0.113.0/25 | ZZ | lab | 2020-01-01");
        dns.AddTxt("AS" + as + "." + zones.names,
                   as + " | ZZ | lab | 2020-01-01 | LAB-R" + std::to_string(i) + " Lab router, ZZ");
    }
}

std::map<std::string, AsnInfo> Collect(AsnResolver& resolver, size_t count, int waitMs) {
    std::map<std::string, AsnInfo> answers;
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    while (answers.size() < count && Clock::now() < deadline) {
        pollfd p{resolver.Descriptor(), POLLIN, 0};
        ::poll(&p, 1, 100);
        for (auto& [address, info] : resolver.TakeResolved())
            EXPECT_TRUE(answers.emplace(address, info).second) << address << " answered twice";
    }
    return answers;
}

struct TraceRun {
    std::vector<nlohmann::json> hops;
    std::string text;
    double seconds = 0;
};

TraceRun Trace(const std::string& target, std::vector<std::string> extra) {
    std::vector<std::string> args = {"--timeout", "1000", "trace", target};
    args.insert(args.end(), extra.begin(), extra.end());
    std::ostringstream out, err;
    const auto start = Clock::now();
    RunConsole(args, out, err);
    TraceRun run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.text = out.str();
    std::istringstream lines(run.text);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] == '{')
            if (auto j = nlohmann::json::parse(line); j["type"] == "hop")
                run.hops.push_back(j);
    return run;
}

class AsnLab : public ::testing::Test {
protected:
    void SetUp() override {
        SONDREL_REQUIRE_LAB();
        dns_ = std::make_unique<LabDnsServer>(std::chrono::milliseconds(0));
        // Reverse names from the hosts file only: the trace's own lookups never wait on the
        // server, whatever it does.
        lab::SetHostsLookup("files");
        routers_ = std::make_unique<LabRouters>(kRouters);
    }
    std::unique_ptr<LabDnsServer> dns_;
    std::unique_ptr<LabRouters> routers_;
};

TEST_F(AsnLab, ResolverAnswersEachAddressOnceAndAsksEachNameOnce) {
    AsnZones zones{"o.lab.test", "o6.lab.test", "n.lab.test"};
    AddLabNetworks(*dns_, *routers_, zones);
    // A second address in router 1's AS: its name is not asked again.
    dns_->AddTxt(Reversed(LabRouters::RouterFarAddress(1)) + ".o.lab.test",
                 "64501 64599 | 203.0.113.0/25 | ZZ | lab | 2020-01-01");
    AsnResolver resolver(AsnLookupSettings{zones});
    const std::vector<std::string> asked = {
        LabRouters::RouterAddress(1), LabRouters::RouterFarAddress(1), LabRouters::RouterAddress(2),
        "203.0.113.200", "10.0.0.1"};
    for (const auto& address : asked)
        resolver.Request(address);
    resolver.Request(LabRouters::RouterAddress(1)); // asked before: no second answer
    const auto answers = Collect(resolver, asked.size(), 5000);
    ASSERT_EQ(answers.size(), asked.size());

    const AsnInfo& r1 = answers.at(LabRouters::RouterAddress(1));
    EXPECT_EQ(r1.number, 64501u);
    EXPECT_EQ(r1.prefix, "203.0.113.0/25");
    EXPECT_EQ(r1.name, "LAB-R1 Lab router, ZZ");
    const AsnInfo& far1 = answers.at(LabRouters::RouterFarAddress(1));
    EXPECT_EQ(far1.numbers, (std::vector<uint32_t>{64501, 64599}));
    EXPECT_EQ(far1.name, r1.name);
    EXPECT_EQ(answers.at(LabRouters::RouterAddress(2)).Label(), "AS64502 LAB-R2");
    EXPECT_TRUE(answers.at("203.0.113.200").Empty()); // no record
    EXPECT_TRUE(answers.at("10.0.0.1").Empty());      // never asked
    // Four origins and two names; nothing for the private address or the repeat.
    EXPECT_EQ(dns_->Queries(), 6);
    EXPECT_TRUE(Collect(resolver, 1, 300).empty());
}

TEST_F(AsnLab, TraceShowsEachHopsNetwork) {
    AddLabNetworks(*dns_, *routers_);
    const TraceRun json = Trace(routers_->EndAddress(), {"--asn", "--json"});
    ASSERT_EQ(json.hops.size(), size_t(kRouters + 1)) << json.text;
    for (int i = 1; i <= kRouters + 1; ++i) {
        const auto& hop = json.hops[size_t(i - 1)];
        EXPECT_EQ(hop["asn"], 64500 + i) << hop;
        EXPECT_EQ(hop["as_name"], "LAB-R" + std::to_string(i) + " Lab router, ZZ") << hop;
        EXPECT_EQ(hop["as_prefix"], "203.0.113.0/25") << hop;
    }
    const TraceRun text = Trace(routers_->EndAddress(), {"--asn"});
    EXPECT_NE(text.text.find(LabRouters::RouterAddress(2) + " [AS64502 LAB-R2]\t"),
              std::string::npos)
        << text.text;
    // Without --asn the lines and results carry nothing of it.
    const TraceRun plain = Trace(routers_->EndAddress(), {"--json"});
    ASSERT_EQ(plain.hops.size(), size_t(kRouters + 1));
    EXPECT_FALSE(plain.hops[0].contains("asn")) << plain.hops[0];
    EXPECT_EQ(Trace(routers_->EndAddress(), {}).text.find("[AS"), std::string::npos);
}

// A UDP or TCP trace walks the hops as the ICMP trace does, and shows the same networks: on
// every line after the address, and in each hop's result.
TEST_F(AsnLab, UdpAndTcpTracesShowEachHopsNetwork) {
    AddLabNetworks(*dns_, *routers_);
    for (const std::string kind : {"--udp", "--tcp"}) {
        SCOPED_TRACE(kind);
        const TraceRun json = Trace(routers_->EndAddress(), {kind, "--asn", "--json"});
        ASSERT_EQ(json.hops.size(), size_t(kRouters + 1)) << json.text;
        for (int i = 1; i <= kRouters + 1; ++i) {
            const auto& hop = json.hops[size_t(i - 1)];
            EXPECT_EQ(hop["state"], "reply") << hop;
            EXPECT_EQ(hop["probe"], kind.substr(2)) << hop;
            EXPECT_EQ(hop["asn"], 64500 + i) << hop;
            EXPECT_EQ(hop["as_name"], "LAB-R" + std::to_string(i) + " Lab router, ZZ") << hop;
            EXPECT_EQ(hop["as_prefix"], "203.0.113.0/25") << hop;
        }
        const TraceRun text = Trace(routers_->EndAddress(), {kind, "--asn"});
        for (int i = 1; i <= kRouters + 1; ++i) {
            const std::string address =
                i <= kRouters ? LabRouters::RouterAddress(i) : routers_->EndAddress();
            EXPECT_NE(text.text.find("\t" + address + " [AS" + std::to_string(64500 + i) +
                                     " LAB-R" + std::to_string(i) + "]\t"),
                      std::string::npos)
                << text.text;
        }
        // Without --asn nothing of it.
        const TraceRun plain = Trace(routers_->EndAddress(), {kind, "--json"});
        ASSERT_EQ(plain.hops.size(), size_t(kRouters + 1)) << plain.text;
        EXPECT_FALSE(plain.hops[0].contains("asn")) << plain.hops[0];
    }
}

// With several flows each address's line carries its own network.
TEST_F(AsnLab, FlowTraceNamesTheNetworkOfEveryAddress) {
    AddLabNetworks(*dns_, *routers_);
    const TraceRun text = Trace(routers_->EndAddress(), {"--udp", "--flows", "3", "--asn"});
    EXPECT_NE(text.text.find("\t" + LabRouters::RouterAddress(1) + " [AS64501 LAB-R1]\t"),
              std::string::npos)
        << text.text;
    EXPECT_NE(text.text.find("\tflows "), std::string::npos) << text.text;
}

// The watch's report waits for the networks still asked after its last round.
TEST_F(AsnLab, WatchReportCarriesTheNetworksInCsvAndJson) {
    AddLabNetworks(*dns_, *routers_);
    const std::vector<std::string> watch = {
        "watch", routers_->EndAddress(), "--count", "1", "--report", "--asn"};
    std::ostringstream csv, json, err;
    std::vector<std::string> args = watch;
    args.push_back("--csv");
    ASSERT_EQ(RunConsole(args, csv, err), 0) << err.str();
    std::istringstream lines(csv.str());
    std::string header, row;
    std::getline(lines, header);
    EXPECT_TRUE(header.ends_with(",jitter_ms,addresses,asn,as_name,as_prefix")) << header;
    std::getline(lines, row);
    const std::string end = ",64501,\"LAB-R1 Lab router, ZZ\",203.0.113.0/25"; // quoted: a comma
    EXPECT_TRUE(row.ends_with(end)) << row;

    args = watch;
    args.push_back("--json");
    ASSERT_EQ(RunConsole(args, json, err), 0) << err.str();
    std::istringstream objects(json.str());
    int hop = 0;
    for (std::string line; std::getline(objects, line);) {
        const auto j = nlohmann::json::parse(line);
        EXPECT_EQ(j["asn"], 64500 + ++hop) << line;
    }
    EXPECT_EQ(hop, kRouters + 1);
}

TEST_F(AsnLab, SilentServerLeavesTheTraceAlone) {
    AddLabNetworks(*dns_, *routers_);
    dns_->SetSilent(true);
    const TraceRun plain = Trace(routers_->EndAddress(), {"--json"});
    const TraceRun looked = Trace(routers_->EndAddress(), {"--asn", "--json"});
    ASSERT_EQ(looked.hops.size(), plain.hops.size()) << looked.text;
    ASSERT_EQ(looked.hops.size(), size_t(kRouters + 1)) << looked.text;
    for (size_t i = 0; i < looked.hops.size(); ++i) {
        EXPECT_EQ(looked.hops[i]["address"], plain.hops[i]["address"]);
        EXPECT_EQ(looked.hops[i]["state"], "reply");
        EXPECT_LT(looked.hops[i]["time_ms"].get<int>(), 100); // the probes' own times
        EXPECT_TRUE(looked.hops[i]["asn"].is_null()) << looked.hops[i];
        EXPECT_TRUE(looked.hops[i]["as_name"].is_null());
    }
    EXPECT_GT(dns_->Queries(), 0);
    // One question's bound (two tries: 0.8 s + 1.6 s) once, not once per hop: two hops
    // waiting would already cost 4.8 s.
    EXPECT_LT(looked.seconds, plain.seconds + 4.5)
        << looked.seconds << " s against " << plain.seconds;
}

// An AS name is whatever bytes the name server sends: here not UTF-8, with a right-to-left
// override in its handle. The watch's JSON stays valid with the bytes kept visible, and a
// terminal is shown the override, not reordered by it.
TEST_F(AsnLab, AnAsNameThatIsNotUtf8NorSafeToShowKeepsTheWatchGoing) {
    AddLabNetworks(*dns_, *routers_);
    const std::string raw = "LAB\xe2\x80\xaeR2 \xff\xfe Lab router";
    dns_->AddTxt("AS64502.asn.cymru.com", "64502 | ZZ | lab | 2020-01-01 | " + raw);
    const std::vector<std::string> watch = {
        SONDREL_CLI_PATH, "watch", routers_->EndAddress(), "--count", "4", "--interval", "0.3",
        "--asn"};
    std::vector<std::string> args = watch;
    args.push_back("--json");
    const std::string json = ProgramOutput(args, false, 15000);
    std::istringstream lines(json);
    int rounds = 0;
    std::string named;
    for (std::string line; std::getline(lines, line); ++rounds) {
        nlohmann::json j;
        ASSERT_NO_THROW(j = nlohmann::json::parse(line)) << json;
        for (const auto& hop : j.at("hops"))
            if (hop.value("asn", nlohmann::json()) == 64502 && hop.at("as_name").is_string())
                named = hop.at("as_name").get<std::string>();
    }
    EXPECT_EQ(rounds, 4) << json;
    EXPECT_EQ(named, "LAB\xe2\x80\xaeR2 \\xff\\xfe Lab router") << json;

    // The same through a terminal: the lines and the closing report.
    args = watch;
    args.push_back("--report");
    const std::string shown = ProgramOutput(args, true, 15000);
    EXPECT_NE(shown.find("[AS64502 LAB<U+202E>R2]"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("\xe2\x80\xae"), std::string::npos) << shown;
}

} // namespace
