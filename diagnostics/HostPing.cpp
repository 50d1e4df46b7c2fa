#include "HostPing.h"

#include "AddressHelpers.h"
#include "CommandHost.h"
#include "CommandOptions.h"
#include "EchoClient.h"
#include "PumpMessages.h"
#include "RawSocketAdvice.h"
#include "ReplyLines.h"

HostPingCounters RunHostPing(const std::string& address, const IpAddress& destination,
                             bool inputIsName, const std::string& hostPart,
                             const PingOptions& options, CommandHost& host) {
    HostPingCounters counters;
    host.Report(
        HostPingStarted{address, hostPart, ReverseLookup(address, destination), inputIsName});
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
            host.Report(EchoLost{});
            ExplainEchoFailure(host);
            PumpMessagesFor(host, 1500);
        }
    }

    host.Report(HostPingFinished{address, counters});
    return counters;
}
