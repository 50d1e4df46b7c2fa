#include "HostPing.h"

#include "AddressHelpers.h"
#include "CommandHost.h"
#include "CommandOptions.h"
#include "EchoClient.h"
#include "PumpMessages.h"
#include "RawSocketAdvice.h"
#include "ReplyLines.h"

namespace {

constexpr int32_t kShownPacketSize = 32;

std::string HeaderLine(const std::string& reverseName, bool inputIsName,
                       const std::string& hostPart, const std::string& address) {
    const std::string data = " with " + std::to_string(kShownPacketSize) + " bytes of data:";
    if (!reverseName.empty())
        return "Pinging " + reverseName + " [" + address + "]" + data;
    if (inputIsName)
        return "Pinging " + hostPart + " [" + address + "]" + data;
    return "Pinging " + address + data;
}

} // namespace

HostPingCounters RunHostPing(const std::string& address, const IpAddress& destination,
                             bool inputIsName, const std::string& hostPart,
                             const PingOptions& options, CommandHost& host) {
    HostPingCounters counters;
    host.AppendLine("");
    host.AppendLine(
        HeaderLine(ReverseLookup(address, destination), inputIsName, hostPart, address));
    host.AppendLine("");
    host.ProcessMessages();

    CommandEchoClient client(
        options.hostPingTimeout, address, [&](TComponent*, const TReplyStatus& reply) {
            WriteHostReply(host, options, counters, address, options.hostPingTimeout, reply);
        });
    client.Client().SetDestination(destination);
    for (int32_t echo = 1; echo <= counters.echoCount; ++echo) {
        try {
            client.Ping();
            host.ProcessMessages();
            PumpMessagesFor(host, 1000);
        } catch (...) {
            // Whatever failed (no raw socket, a name the client cannot resolve, a send
            // error, an undecodable datagram), the echo counts as lost and the next one
            // goes out on a fresh client.
            client.Renew();
            host.AppendLine("  Request timed out.");
            ExplainEchoFailure(host);
            PumpMessagesFor(host, 1500);
        }
    }

    host.AppendLine("");
    for (const std::string& line : HostPingStatisticsLines(address, counters))
        host.AppendLine(line);
    return counters;
}
