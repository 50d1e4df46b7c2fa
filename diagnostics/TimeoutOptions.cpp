/*
 * Two menu commands ask for a new ping timeout in an input box that starts with the current value,
 * and store the answer in the shared run state. The host ping one also copies it into the host's
 * ICMP client receive timeout.
 */
#include "TimeoutOptions.h"

#include <cstdint>
#include <string>

#include "AddressHelpers.h"
#include "CommandHost.h"
#include "IdIcmpClient.h"
#include "RunState.h"
#include "StrToInt.h"

namespace {

constexpr const char* kTimeoutPrompt = "Enter new timeout in milliseconds (1000 = 1 Second)";

// False on Cancel. The new value is stored only once the whole text has converted.
bool AskTimeout(CommandHost& host, const char* caption, int32_t& timeout) {
    std::string text = std::to_string(timeout);
    if (!host.InputQuery(caption, kTimeoutPrompt, text))
        return false;
    // Text that is not all digits leaves the old value in place, yet true is still returned.
    if (IsAllDigits(text))
        timeout = StrToInt(text);
    return true;
}

} // namespace

void HostPingTimeout1Click(CommandHost& host) {
    if (AskTimeout(host, "Host Ping Timeout", sdMainUnit::HostPingTimeout))
        host.Icmp().ReceiveTimeout = sdMainUnit::HostPingTimeout;
}

void RangePingTimeout1Click(CommandHost& host) {
    AskTimeout(host, "Scan Ping Timeout", sdMainUnit::ScanPingTimeout);
}
