#include "RangeScan.h"

#include <arpa/inet.h>

#include <cstdint>

#include "AddressHelpers.h"
#include "Clipper.h"
#include "CommandHost.h"
#include "IcmpReplacement.h"
#include "IdIcmpClient.h"
#include "IdStack.h"
#include "PumpMessages.h"
#include "RawSocketAdvice.h"
#include "RunState.h"

namespace {

// Value of a digit string, or -1 when it is above 254 (so no length can overflow).
int32_t OctetValue(const std::string& digits) {
    int32_t value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        if (value > 254)
            return -1;
    }
    return value;
}

// Decimal value of the (at most three) digits that follow the prefix in a dotted quad.
int32_t OwnLastOctet(const std::string& address, const std::string& prefix) {
    int32_t value = 0;
    for (char c : address.substr(prefix.size(), 3)) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

bool CheckRangeTail(CommandHost& host, const std::string& tail) {
    if (!IsAllDigits(tail)) {
        host.ShowErrorBox(kRangeInputErrorCaption, "The ping to Octant must be numerical");
        return false;
    }
    const int32_t value = OctetValue(tail);
    if (value < 1 || value > 254) {
        host.ShowErrorBox(kRangeInputErrorCaption,
                          "The ping to Octant must greater than 0 and less than 255");
        return false;
    }
    sdMainUnit::LastOctet = value;
    return true;
}

void RunRangeScan(CommandHost& host) {
    using namespace sdMainUnit;
    // A host part the resolver did not know but inet_addr reads (a short or non-decimal
    // form, or an address followed by a blank) is scanned as its dotted quad, so that the
    // prefix and the first octet can be read off it.
    if (ResolvedAddress.empty())
        host.Icmp().Host = DottedQuad(inet_addr(host.Icmp().Host.c_str()));

    const std::string prefix = NetworkPrefix(host.Icmp().Host);
    host.Icmp().ReceiveTimeout = ScanPingTimeout;
    if (WholeSubnet) {
        FirstOctet = 1;
        LastOctet = 254;
    } else {
        FirstOctet = OwnLastOctet(host.Icmp().Host, prefix);
    }
    if (FirstOctet > LastOctet) {
        host.ShowErrorBox(kRangeInputErrorCaption,
                          "Ping to Octant cannot be less than the last IP address Octant");
        return;
    }

    host.AppendLine("");
    host.AppendLine("Pinging IP address block range " + prefix + std::to_string(FirstOctet) +
                    " to " + prefix + std::to_string(LastOctet));
    host.AppendLine("");

    std::string address;
    for (int32_t octet = FirstOctet; octet <= LastOctet; ++octet) {
        address = prefix + std::to_string(octet);
        host.SetStatusText(" Status: Pinging " + address);
        host.Icmp().Host = address;
        try {
            host.Icmp().Ping();
        } catch (...) {
            // The address counts as silent; the scan goes on with a fresh client.
            ReplaceIcmpClient(host, ScanPingTimeout, address);
            ExplainEchoFailure(host);
            PumpMessagesFor(host, 500);
        }
        if (AbortRequested)
            break;
    }

    host.AppendLine("");
    const std::string received = "Received " + std::to_string(ScanReplyCount);
    if (AbortRequested) {
        host.AppendLine("Terminated by operator at " + address);
        host.AppendLine(received + " Replies.  (Esc key pressed...incomplete)");
    } else {
        host.AppendLine(received + ChooseVariant(ScanReplyCount == 1, std::string(" Reply."),
                                                 std::string(" Replies.")));
    }
    AbortRequested = false;
}
