/*
 * Turns one command report into the lines the results pane shows for it. PaneLines hands the
 * report to std::visit with Render, whose overloads each build the lines for one kind of report.
 * Results and failures go on to ResultLines and FailureLines, and a WHOIS failure is split further
 * by MessageLines. Starts and ends of host pings, scans and traces get their header or summary
 * lines, which are set off by empty strings.
 */
#include "PaneLines.h"

#include <string_view>

#include "Clipper.h"

namespace {

using Lines = std::vector<std::string>;

// The echo's round trip as the reply line writes it: below one millisecond is "<1".
std::string ReplyTime(uint32_t ms) {
    return ms == 0 ? "<1" : std::to_string(ms);
}

Lines ResultLines(const CommandResult& r) {
    switch (r.kind) {
    case CommandResult::Kind::Reply:
        // A missing or zero time prints "=<1", so *r.timeMs is read only when it holds a non-zero
        // value; for example, bytes 32, time 0 and TTL 64 give "bytes=32 time=<1ms TTL=64".
        return {"  Reply from " + r.address + ": bytes=" + std::to_string(r.bytes.value_or(0)) +
                " time" + (r.timeMs.value_or(0) == 0 ? "=<1" : "=" + std::to_string(*r.timeMs)) +
                "ms TTL=" + std::to_string(r.ttl.value_or(0))};
    case CommandResult::Kind::LateReply:
        return {"  Reply from " + r.from + ": Destination net unreachable."};
    case CommandResult::Kind::Timeout:
        return {"  Request timed out."};
    case CommandResult::Kind::ListedHost: {
        std::string line = PadRight(r.address, 15);
        if (r.timeShown)
            line += "\t" + ReplyTime(r.timeMs.value_or(0)) + " ms";
        if (r.name)
            line += "\t" + *r.name;
        return {line};
    }
    // These kinds fall through to the empty list, because their commands write their own lines.
    case CommandResult::Kind::Hop:
    case CommandResult::Kind::WhoisAnswer:
    case CommandResult::Kind::RdapDocument:
        break;
    }
    return {};
}

// A message's lines: a line ends at CR LF, a lone CR or a lone LF, a NUL ends the text, and
// an empty text is one empty line ("Socket Error # n" CR LF text shows as two lines).
Lines MessageLines(std::string_view text) {
    // When there is no NUL, find gives npos and substr keeps the whole text.
    text = text.substr(0, text.find('\0'));
    Lines lines;
    // The do-while still yields one empty line for an empty text, and a trailing line end adds no
    // extra line: "a\n" gives just "a".
    do {
        const size_t end = text.find_first_of("\r\n");
        lines.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        // A CR LF pair is consumed as one end, so "a\r\nb" gives "a","b", while "a\r\rb" gives
        // "a","","b".
        text.remove_prefix(end + (text.substr(end, 2) == "\r\n" ? 2 : 1));
    } while (!text.empty());
    return lines;
}

Lines FailureLines(const CommandFailure& f) {
    // A failure shown as a box contributes nothing to the pane.
    if (f.IsBox())
        return {};
    if (f.kind == CommandFailure::Kind::UnknownHost)
        return {"", f.command == CommandFailure::Command::Trace ? "Unknown host.   " + f.message
                                                                : " Unknown host " + f.message};
    // WHOIS passes on the socket layer's texts, which may hold line ends; the other commands'
    // messages are one line each.
    if (f.command == CommandFailure::Command::Whois)
        return MessageLines(f.message);
    return {f.message};
}

struct Render {
    Lines operator()(const CommandResult& r) const { return ResultLines(r); }
    Lines operator()(const CommandFailure& f) const { return FailureLines(f); }
    Lines operator()(const HostPingStarted& s) const {
        const std::string data = " with 32 bytes of data:";
        std::string header;
        // A reverse name wins over the typed host part, and a literal address is shown alone
        // without brackets.
        if (!s.reverseName.empty())
            header = "Pinging " + s.reverseName + " [" + s.address + "]" + data;
        else if (s.inputIsName)
            header = "Pinging " + s.hostPart + " [" + s.address + "]" + data;
        else
            header = "Pinging " + s.address + data;
        return {"", header, ""};
    }
    Lines operator()(const EchoLost&) const { return {"  Request timed out."}; }
    Lines operator()(const HostPingFinished& f) const {
        Lines lines{""};
        for (std::string& line : HostPingStatisticsLines(f.address, f.counters))
            lines.push_back(std::move(line));
        return lines;
    }
    Lines operator()(const ScanStarted& s) const {
        return {"", "Pinging IP address block range " + s.first + " to " + s.last, ""};
    }
    Lines operator()(const ScanFinished& f) const {
        const std::string received = "Received " + std::to_string(f.listed);
        if (f.stopped)
            return {"", "Terminated by operator at " + f.lastAddress,
                    received + " Replies.  (Esc key pressed...incomplete)"};
        // Only a count of exactly 1 is singular; 0 reads "Received 0 Replies.".
        return {"", received + (f.listed == 1 ? " Reply." : " Replies.")};
    }
    Lines operator()(const TraceStarted& s) const {
        return {"", "Tracing route to " + s.target + "   " + s.reverseName, ""};
    }
    Lines operator()(const TraceFinished& f) const {
        return {"", f.stopped ? "(Esc key pressed...trace incomplete.)" : kTraceComplete};
    }
};

} // namespace

std::vector<std::string> PaneLines(const CommandReport& report) {
    return std::visit(Render{}, report);
}
