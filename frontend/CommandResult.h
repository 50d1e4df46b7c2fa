#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One result of a command in a form a program can read: what the results pane shows as a
// line (or, for a WHOIS answer, as lines), with its parts apart. The window ignores them;
// the console front end prints them as JSON.
struct CommandResult {
    enum class Kind {
        Reply,        // host ping: an answer in time
        LateReply,    // host ping: an answer that came at or after the timeout
        Timeout,      // host ping: no answer
        ListedHost,   // range scan: an address that answered
        Hop,          // trace route: one hop
        WhoisAnswer,  // WHOIS: the server's answer
        RdapDocument, // RDAP: one document as received
    };
    Kind kind = Kind::Reply;
    std::string address; // the host asked, the listed address, the hop's router
    std::string from;    // LateReply: the answer's source
    std::optional<uint32_t> timeMs;
    std::optional<int64_t> bytes;
    std::optional<int> ttl;
    std::optional<int> hop;
    std::optional<std::string> name; // reverse name, when the command looked it up
    bool timeShown = false;          // ListedHost: the listing shows the answer's time
    std::string state;               // Hop: "reply", "timeout" or "unreachable"
    // Hop, when the trace looked up each hop's network: the first AS announcing the hop's
    // address, its prefix and the AS's name (unknown: no number, empty texts).
    bool asnLooked = false;
    std::optional<uint32_t> asn;
    std::string asName;
    std::string asPrefix;
    std::string server; // WHOIS: the server asked; RDAP: the document's URL
    // WHOIS: the answer from its first non-empty line, as received (up to any NUL); a view
    // into the received bytes, valid only while the result is reported. RDAP: the document's
    // JSON text as received, likewise a view.
    std::string_view answer;
    // Hop of a UDP or TCP trace: the probe kind ("udp", "tcp"), the first flow's source port,
    // the path MTU at the hop (UDP), and with several flows which flows (source ports) saw
    // which address ("" for none). Empty for an ICMP trace, whose results stay as they were.
    std::string probe;
    std::optional<int> flow;
    std::optional<int> mtu;
    std::vector<std::pair<std::string, std::vector<int>>> flowAddresses;
};
