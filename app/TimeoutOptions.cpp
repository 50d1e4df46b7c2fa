#include "TimeoutOptions.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <sstream>
#include <string>

#include "AddressHelpers.h"
#include "IdIcmpClient.h"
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

bool ReadTraceProbe(const std::string& text, TraceOptions& options) {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    std::istringstream words(lower);
    std::string kindWord, portWord, extra;
    words >> kindWord >> portWord >> extra;
    ProbeKind kind;
    if (kindWord == "icmp")
        kind = ProbeKind::IcmpEcho;
    else if (kindWord == "udp")
        kind = ProbeKind::Udp;
    else if (kindWord == "tcp")
        kind = ProbeKind::Tcp;
    else
        return false;
    uint16_t port = 0;
    if (!portWord.empty()) {
        if (kind == ProbeKind::IcmpEcho || !IsAllDigits(portWord) || portWord.size() > 5 ||
            std::stoi(portWord) < 1 || std::stoi(portWord) > 65535)
            return false;
        port = uint16_t(std::stoi(portWord));
    }
    if (!extra.empty())
        return false;
    options.kind = kind;
    options.port = port;
    return true;
}

std::string TraceProbeText(const TraceOptions& options) {
    if (options.kind == ProbeKind::IcmpEcho)
        return "icmp";
    return std::string(ProbeKindName(options.kind)) + " " +
           std::to_string(ProbePortOf(options.kind, options.port));
}

void TraceProbe1Click(WindowControls& window, WindowRunState& state) {
    std::string text = TraceProbeText(state.trace);
    if (window.InputQuery("Trace Route Probe", "Probe with icmp, udp [port] or tcp [port]:", text))
        ReadTraceProbe(text, state.trace);
}
