// The WHOIS command against the fake server in the lab: what the server receives, what the
// pane shows, the run state afterwards and the window's state after every ending.
#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "CommandHandlers.h"
#include "FakeCommandHost.h"
#include "IdStreamAddresses.h"
#include "LabPeer.h"
#include "WhoisCommand.h"
#include "WhoisLab.h"

namespace {

using Lines = std::vector<std::string>;
using namespace std::string_literals;

// This process's TCP connections to the fake server that are still open on our side
// (established, or closed by the server but not by us), from the kernel's table.
int OpenConnectionsToServer() {
    char remote[32];
    std::snprintf(remote, sizeof remote, "%08X:%04X", inet_addr(whoislab::kServer), 43u);
    std::ifstream table("/proc/self/net/tcp");
    std::string line;
    std::getline(table, line); // the column names
    int open = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, peer, state;
        fields >> slot >> local >> peer >> state;
        if (peer == remote && (state == "01" || state == "08"))
            ++open;
    }
    return open;
}

class WhoisLab : public testing::Test {
protected:
    void SetUp() override {
        SONDREL_REQUIRE_LAB();
        network_ = std::make_unique<whoislab::Network>();
        server_ = std::make_unique<LabWhoisServer>(whoislab::kServer);
        host_.state.whoisServer = AsiaPacificRegistryServer;
        host_.state.whoisQuery = "example.com";
    }

    // Types `text` into the WHOIS prompt, presses OK and returns the lines the command added.
    Lines Query(const std::string& text) {
        host_.answers.push_back(text);
        const size_t before = host_.lines.size();
        WhoIs1Click(host_, host_.state);
        EXPECT_EQ(host_.busyDepth, 0) << text;
        EXPECT_FALSE(host_.calls.empty() || host_.calls.back() != "EndBusy") << text;
        EXPECT_EQ(OpenConnectionsToServer(), 0) << text << ": the client disconnected";
        return Lines(host_.lines.begin() + long(before), host_.lines.end());
    }

    // The block of a successful query: empty line, header, empty line, answer, empty line.
    static Lines Block(const std::string& query, const std::string& server, const Lines& answer) {
        Lines block{"", "WHOIS results for " + query + " from " + server, ""};
        block.insert(block.end(), answer.begin(), answer.end());
        block.emplace_back();
        return block;
    }

    std::string LastReceived() const {
        const auto connections = server_->Connections();
        return connections.empty() ? "<no connection>" : connections.back().received;
    }

    std::unique_ptr<whoislab::Network> network_;
    std::unique_ptr<LabWhoisServer> server_;
    FakeCommandHost host_;
};

TEST_F(WhoisLab, ScriptedAnswers) {
    const std::string longLine(20000, 'x');
    const struct {
        const char* what;
        std::string answer;
        Lines shown;
    } cases[] = {
        {"normal",
         "Domain Name: EXAMPLE.COM\r\nRegistrar: Lab\r\n",
         {"Domain Name: EXAMPLE.COM", "Registrar: Lab"}},
        {"empty", "", {"The server sent no answer."}},
        {"only line ends", "\r\n\n\r\r\n", {"The server sent no answer."}},
        {"leading empty lines", "\r\n\r\n  \r\nA\r\n\r\nB\r\n", {"  ", "A", "", "B"}},
        {"LF only", "A\nB\n", {"A", "B"}},
        {"lone CR", "A\rB\r", {"A", "B"}},
        {"no final line end", "A\r\nB", {"A", "B"}},
        {"NUL byte", "A\r\nB\0C\r\nD\r\n"s, {"A", "B"}},
        {"line over 16384 bytes", "A\r\n" + longLine + "\r\nB\r\n", {"A", longLine, "B"}},
        {"Latin-1 bytes", "Registrant: M\xfcller \xa9\r\n", {"Registrant: M\xfcller \xa9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server_->Script({c.answer, LabWhoisReply::End::Close});
        const size_t start = host_.lines.size();
        EXPECT_EQ(Query("example.com"), Block("example.com", GenericRegistryServer, c.shown));
        EXPECT_EQ(LastReceived(), "example.com\r\n") << "the query line and nothing else";
        ASSERT_FALSE(host_.caretLines.empty());
        EXPECT_EQ(host_.caretLines.back(), start) << "caret on the block's first line";
    }
    EXPECT_EQ(host_.state.whoisQuery, "example.com");
    EXPECT_EQ(host_.state.whoisServer, GenericRegistryServer);
}

TEST_F(WhoisLab, QueryTextsAndServers) {
    server_->Script({"answer\r\n", LabWhoisReply::End::Close});
    const struct {
        std::string typed;
        std::string sent; // also what the header and the next prompt show
        std::string server;
    } cases[] = {
        {"HTTP://WWW.Example.COM ", "example.com", GenericRegistryServer},
        {"https://example.net", "example.net", GenericRegistryServer},
        {"Example.CA", "example.ca", CanadaRegistryServer},
        {"example.io", "example.io", std::string(CountryServerPrefix) + "io"},
        {"203.0.113.9", "203.0.113.9", AsiaPacificRegistryServer},
        {"[2001:DB8::5]", "2001:db8::5", AsiaPacificRegistryServer},
        {"2001:db8::6", "2001:db8::6", AsiaPacificRegistryServer},
        // The European registry is asked about the address of the domain's web host.
        {"example.co.uk", whoislab::kWebHostOfUk, EuropeRegistryServer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(Query(c.typed), Block(c.sent, c.server, {"answer"}));
        EXPECT_EQ(LastReceived(), c.sent + "\r\n");
        EXPECT_EQ(host_.state.whoisQuery, c.sent);
        EXPECT_EQ(host_.state.whoisServer, c.server);
    }
    // A web host without an address: one line, nothing sent, the name proposed again.
    const size_t connections = server_->Connections().size();
    EXPECT_EQ(Query("nothing-here.co.uk"),
              Lines{"The address of www.nothing-here.co.uk could not be found; whois.ripe.net "
                    "is asked about addresses only."});
    EXPECT_EQ(server_->Connections().size(), connections);
    EXPECT_EQ(host_.state.whoisQuery, "nothing-here.co.uk");
    Query("example.com");
    // Every prompt showed the query before it.
    ASSERT_EQ(host_.queries.size(), std::size(cases) + 2);
    const std::string prompt =
        "Sondrel WHOIS Query|Enter the domain name to perform WHOIS Query on:|";
    EXPECT_EQ(host_.queries[0], prompt + "example.com");
    for (size_t i = 1; i < std::size(cases); ++i)
        EXPECT_EQ(host_.queries[i], prompt + cases[i - 1].sent);
    EXPECT_EQ(host_.queries.back(), prompt + "nothing-here.co.uk");
}

TEST_F(WhoisLab, FailuresShowTheMessageAndLeaveTheWindowUsable) {
    const std::string nic = CountryServerPrefix;
    const struct {
        const char* what;
        std::string typed;
        LabWhoisReply reply;
        Lines shown;
        std::string query; // WhoisQuery and WhoisServer afterwards
        std::string server;
    } cases[] = {
        {"refused",
         " Example.DE",
         {},
         {"Socket Error # 10061", "Connection refused."},
         "example.de",
         nic + "de"},
        {"unreachable route",
         "example.unreachable",
         {},
         {"Socket Error # 10065", "No route to host."},
         "example.unreachable",
         nic + "unreachable"},
        {"no route",
         "example.noroute",
         {},
         {"Socket Error # 10051", "Network is unreachable."},
         "example.noroute",
         nic + "noroute"},
        {"both families fail: the server's own refusal, not the missing route",
         "example.both",
         {},
         {"Socket Error # 10061", "Connection refused."},
         "example.both",
         nic + "both"},
        {"unknown server name",
         "example.nosuchtld",
         {},
         {"Socket Error # 11001", "Host not found."},
         "example.nosuchtld",
         nic + "nosuchtld"},
        {"empty server name",
         "example.com.",
         {},
         {"Socket Error # 11001", "Host not found."},
         "example.com.",
         ""},
        {"reset mid-answer",
         "WWW.example.com",
         {"Domain Name: EXAMPLE.COM\r\nRegistrar:", LabWhoisReply::End::Reset},
         {"Socket Error # 10054", "Connection reset by peer."},
         "example.com",
         GenericRegistryServer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server_->Script(c.reply);
        EXPECT_EQ(Query(c.typed), c.shown);
        EXPECT_EQ(host_.state.whoisQuery, c.query);
        EXPECT_EQ(host_.state.whoisServer, c.server);
        // The window is usable: the next query runs and its prompt shows the last text.
        server_->Script({"ok\r\n", LabWhoisReply::End::Close});
        EXPECT_EQ(Query("example.com"), Block("example.com", GenericRegistryServer, {"ok"}));
        EXPECT_EQ(host_.queries.back(),
                  "Sondrel WHOIS Query|Enter the domain name to perform WHOIS Query on:|" +
                      c.query);
    }
}

// A server whose name has only an IPv6 address answers over IPv6.
TEST_F(WhoisLab, ServerReachableOnlyOverIPv6) {
    LabWhoisServer server6(whoislab::kServer6);
    server6.Script({"Domain Name: EXAMPLE.SIX\r\n", LabWhoisReply::End::Close});
    const std::string server = std::string(CountryServerPrefix) + "six";
    EXPECT_EQ(Query("example.six"), Block("example.six", server, {"Domain Name: EXAMPLE.SIX"}));
    ASSERT_TRUE(server6.WaitForFinished(1, 5000));
    ASSERT_EQ(server6.Connections().size(), 1u);
    EXPECT_EQ(server6.Connections()[0].received, "example.six\r\n");
    EXPECT_TRUE(server_->Connections().empty());
}

// The resolver gives a dead IPv6 address first: it keeps its attempt for a short head start
// only, then the IPv4 address is tried beside it and answers, long before the connect limit.
TEST_F(WhoisLab, DeadIPv6AddressFirstGivesWayToIPv4) {
    const std::string server = std::string(CountryServerPrefix) + "dual";
    std::vector<IpAddress> resolved;
    ASSERT_EQ(ResolveStreamAddresses(server, 43, resolved), 0);
    ASSERT_EQ(resolved.size(), 2u);
    ASSERT_EQ(resolved[0].Text(), whoislab::kDead6) << "the resolver puts IPv6 first";

    host_.state.whois.connectTimeout = 30000; // the dead attempt alone would time out
    server_->Script({"answer over IPv4\r\n", LabWhoisReply::End::Close});
    EXPECT_EQ(Query("example.dual"), Block("example.dual", server, {"answer over IPv4"}));
    EXPECT_EQ(LastReceived(), "example.dual\r\n");
}

// A server that accepts nothing and refuses nothing: the attempt is given up.
TEST_F(WhoisLab, ConnectTimeLimit) {
    LabPeer silent; // 198.51.100.0/24 leads into it; it answers no TCP at all
    lab::WriteHosts(whoislab::Hosts() + "198.51.100.60\twhois.nic.silent\n");
    host_.state.whois.connectTimeout = 1000;
    EXPECT_EQ(Query("example.silent"), (Lines{"Connect timed out."}));
    EXPECT_EQ(host_.state.whoisServer, "whois.nic.silent");
}

// A server that neither ends its answer nor closes: reading gives up at the client's time
// limit and what arrived is shown with a line saying so.
TEST_F(WhoisLab, ServerThatNeverCloses) {
    host_.state.whois.readTimeout = 1500;
    server_->Script({"Domain Name: EXAMPLE.COM\r\n", LabWhoisReply::End::Hold});
    EXPECT_EQ(Query("example.com"),
              Block("example.com", GenericRegistryServer,
                    {"Domain Name: EXAMPLE.COM",
                     "The server did not end its answer within 1500 ms; it is shown as far as "
                     "it came."}));

    server_->Script({"", LabWhoisReply::End::Hold});
    EXPECT_EQ(Query("example.com"), Block("example.com", GenericRegistryServer,
                                          {"The server sent no answer within 1500 ms."}));
    ASSERT_TRUE(server_->WaitForFinished(2, 5000));
    for (const auto& connection : server_->Connections())
        EXPECT_TRUE(connection.clientClosed) << "the client closed the connection";
}

// A server that sends without end: reading stops at the bound, the connection is closed and
// what arrived is shown, cut at the bound, with a line saying so.
TEST_F(WhoisLab, ServerThatSendsWithoutEnd) {
    const std::string line = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcd\r\n";
    ASSERT_EQ(line.size(), 64u);
    host_.state.whois.maxReadBytes = 100 * 64 + 10;
    server_->Script({line, LabWhoisReply::End::Endless});
    Lines shown(100, line.substr(0, 62));
    shown.push_back(line.substr(0, 10));
    shown.push_back("The answer was cut after 6410 bytes: the server sent more.");
    EXPECT_EQ(Query("example.com"), Block("example.com", GenericRegistryServer, shown));
    ASSERT_TRUE(server_->WaitForFinished(1, 5000)) << "the server's sending ended";
    const auto connection = server_->Connections().at(0);
    EXPECT_TRUE(connection.clientClosed);
    EXPECT_GT(connection.sent, 6410u);
}

} // namespace
