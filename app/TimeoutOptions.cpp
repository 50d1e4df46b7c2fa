#include "TimeoutOptions.h"

#include <cstdint>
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
