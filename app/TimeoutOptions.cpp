/*
 * Options-menu dialogs for the two ping timeouts and the trace probe. Both timeouts go through one
 * query helper that proposes the current value and stores an all-digit answer. The probe dialog
 * shows the options as text through TraceProbeText and reads the answer back with ReadTraceProbe.
 * ReadTraceProbe splits the lowercased text into words and writes the options only when the whole
 * text is valid.
 */
#include "TimeoutOptions.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "AddressHelpers.h"
#include "IdIcmpClient.h"
#include "NumberText.h"
#include "StrToInt.h"
#include "WindowControls.h"
#include "WindowRunState.h"

namespace {

constexpr const char* kTimeoutPrompt = "Enter new timeout in milliseconds (1000 = 1 Second)";

// False on Cancel. The new value is stored only once the whole text has converted.
bool AskTimeout(WindowControls& window, const char* caption, int32_t& timeout) {
    std::string text = std::to_string(timeout);
    if (!window.InputQuery(caption, kTimeoutPrompt, text))
        return false;
    // A text that is not all digits is dropped but the helper still reports OK, so
    // HostPingTimeout1Click copies the unchanged value into the echo client.
    if (IsAllDigits(text))
        timeout = StrToInt(text);
    return true;
}

} // namespace

void HostPingTimeout1Click(WindowControls& window, WindowRunState& state) {
    if (AskTimeout(window, "Host Ping Timeout", state.ping.hostPingTimeout))
        window.Icmp().ReceiveTimeout = state.ping.hostPingTimeout;
}

void RangePingTimeout1Click(WindowControls& window, WindowRunState& state) {
    AskTimeout(window, "Scan Ping Timeout", state.ping.scanPingTimeout);
}

namespace {

// A whole number from `low` to `high` written in digits only; false for anything else.
bool ReadBounded(const std::string& word, int low, int high, int& value) {
    const std::optional<int64_t> number = ReadWholeNumber(word, low, high);
    if (number)
        value = int(*number);
    return number.has_value();
}

} // namespace

bool ReadTraceProbe(const std::string& text, TraceOptions& options) {
    std::string lower = text;
    // Lowercasing first makes the keywords case-blind, so "TCP 443" reads like "tcp 443".
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    std::istringstream stream(lower);
    std::vector<std::string> words;
    for (std::string word; stream >> word;)
        words.push_back(word);
    if (words.empty())
        return false;
    ProbeKind kind;
    if (words[0] == "icmp")
        kind = ProbeKind::IcmpEcho;
    else if (words[0] == "udp")
        kind = ProbeKind::Udp;
    else if (words[0] == "tcp")
        kind = ProbeKind::Tcp;
    else
        return false;
    size_t next = 1;
    int port = 0, flows = 1;
    // ICMP echo has neither a port nor a free flow field (as the console's --flows).
    if (kind != ProbeKind::IcmpEcho) {
        // With "udp 33434 flows 4" the port 33434 is read, then "flows" takes the next word as a
        // count from 1 to kMostFlows; "tcp flows 2" leaves the port 0, and "tcp 80 flows" fails
        // because no count follows.
        if (next < words.size() && words[next] != "flows") {
            const std::optional<uint16_t> read = ReadPort(words[next++]);
            if (!read)
                return false;
            port = *read;
        }
        if (next < words.size() && (words[next++] != "flows" || next >= words.size() ||
                                    !ReadBounded(words[next++], 1, kMostFlows, flows)))
            return false;
    }
    // Anything left over, such as a port after icmp, makes the text unreadable.
    if (next != words.size())
        return false;
    // The options are written only after every check, so a rejected text leaves them untouched.
    options.kind = kind;
    options.port = uint16_t(port);
    options.flows = flows;
    return true;
}

std::string TraceProbeText(const TraceOptions& options) {
    if (options.kind == ProbeKind::IcmpEcho)
        return "icmp";
    std::string text = std::string(ProbeKindName(options.kind)) + " " +
                       std::to_string(ProbePortOf(options.kind, options.port));
    // A flow count of 1 is left out, matching the count ReadTraceProbe takes when no flows part is
    // given.
    if (options.flows > 1)
        text += " flows " + std::to_string(options.flows);
    return text;
}

void TraceProbe1Click(WindowControls& window, WindowRunState& state) {
    std::string text = TraceProbeText(state.trace);
    if (window.InputQuery("Trace Route Probe",
                          "Probe with icmp, udp [port] [flows N] or tcp [port] [flows N]:", text))
        ReadTraceProbe(text, state.trace);
}
