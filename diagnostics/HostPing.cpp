#include "HostPing.h"

#include "AddressHelpers.h"
#include "CommandHost.h"
#include "HostPingStatistics.h"
#include "IcmpReplacement.h"
#include "IdIcmpClient.h"
#include "PumpMessages.h"
#include "RawSocketAdvice.h"
#include "RunState.h"

namespace {

std::string HeaderLine(const std::string& reverseName, bool inputIsName,
                       const std::string& hostPart, const std::string& address) {
    const std::string data =
        " with " + std::to_string(sdMainUnit::ShownPacketSize) + " bytes of data:";
    if (!reverseName.empty())
        return "Pinging " + reverseName + " [" + address + "]" + data;
    if (inputIsName)
        return "Pinging " + hostPart + " [" + address + "]" + data;
    return "Pinging " + address + data;
}

} // namespace

void RunHostPing(CommandHost& host, bool inputIsName, const std::string& hostPart) {
    using namespace sdMainUnit;
    host.AppendLine("");
    const std::string address = host.Icmp().Host;
    host.AppendLine(HeaderLine(ReverseLookup(address), inputIsName, hostPart, address));
    host.AppendLine("");
    host.ProcessMessages();

    for (int32_t echo = 1; echo <= EchoCount; ++echo) {
        try {
            host.Icmp().Ping();
            host.ProcessMessages();
            PumpMessagesFor(host, 1000);
        } catch (...) {
            // Whatever failed (no raw socket, a name the client cannot resolve, a send
            // error, an undecodable datagram), the echo counts as lost and the next one
            // goes out on a fresh client.
            ReplaceIcmpClient(host, HostPingTimeout, address);
            host.AppendLine("  Request timed out.");
            ExplainEchoFailure(host);
            PumpMessagesFor(host, 1500);
        }
    }

    host.AppendLine("");
    for (const std::string& line : HostPingStatisticsLines(host.Icmp().Host))
        host.AppendLine(line);
}
