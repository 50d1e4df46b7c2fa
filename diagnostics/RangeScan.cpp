/*
 * Checks a range's input and pings its addresses one by one. RangeFamilyAllowed and CheckRangeTail
 * refuse bad input with an error report, PrepareScanRange turns an IPv4 address and a last octet
 * into a ScanRange, and RunRangeScan walks it, reporting start and end around the pings. The echo
 * client's reply callback and the loop share summary.lastAddress, which the loop sets before each
 * Ping so a reply is listed under the address being pinged.
 */
#include "RangeScan.h"

#include <array>
#include <cstring>

#include "AddressHelpers.h"
#include "AddressLiteral.h"
#include "Clipper.h"
#include "CommandHost.h"
#include "CommandOptions.h"
#include "EchoClient.h"
#include "IdIcmpClient.h"
#include "PumpMessages.h"
#include "RawSocketAdvice.h"
#include "ReplyLines.h"

namespace {

// Value of a digit string, or -1 when it is above 254 (so no length can overflow).
int32_t OctetValue(const std::string& digits) {
    // Stops as soon as the value passes 254: "300" reads 3, 30, then 300 and gives -1.
    int32_t value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        if (value > 254)
            return -1;
    }
    return value;
}

// The address's four octets, first to last.
std::array<uint8_t, 4> Octets(const IpAddress& address) {
    std::array<uint8_t, 4> octets{};
    // s_addr is in network byte order, so its first byte is the first octet.
    std::memcpy(octets.data(), &address.V4().sin_addr.s_addr, 4);
    return octets;
}

void RefuseRange(CommandHost& host, std::string message) {
    host.Report(CommandFailure{CommandFailure::Command::Ping, CommandFailure::Kind::InputRefused,
                               std::move(message)});
}

} // namespace

bool RangeFamilyAllowed(CommandHost& host, const std::string& hostPart,
                        AddressFamilyChoice family) {
    IpAddress address;
    const bool ipv6 =
        LooksLikeIPv6Literal(hostPart) && ParseIpLiteral(hostPart, address) && address.IsIPv6();
    if (!ipv6 && family != AddressFamilyChoice::IPv6Only)
        return true;
    RefuseRange(host, "Ranges are IPv4 only: the last octet of an IPv4 address is what counts up "
                      "(198.51.100.10...20). Ping an IPv6 host on its own.");
    return false;
}

std::optional<int32_t> CheckRangeTail(CommandHost& host, const std::string& tail) {
    if (!IsAllDigits(tail)) {
        RefuseRange(host, "The ping to Octant must be numerical");
        return std::nullopt;
    }
    const int32_t value = OctetValue(tail);
    if (value < 1 || value > 254) {
        RefuseRange(host, "The ping to Octant must greater than 0 and less than 255");
        return std::nullopt;
    }
    return value;
}

IpAddress ScanRange::At(int32_t octet) const {
    std::array<uint8_t, 4> octets = Octets(network);
    octets[3] = uint8_t(octet);
    uint32_t networkOrder;
    std::memcpy(&networkOrder, octets.data(), 4);
    return IpAddress::FromV4(networkOrder);
}

std::string ScanRange::Prefix() const {
    const std::array<uint8_t, 4> octets = Octets(network);
    return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." +
           std::to_string(octets[2]) + ".";
}

std::optional<ScanRange> PrepareScanRange(CommandHost& host, const IpAddress& address,
                                          bool wholeSubnet, int32_t lastOctet) {
    ScanRange range;
    range.network = address;
    range.network = range.At(0);
    range.firstOctet = wholeSubnet ? 1 : Octets(address)[3];
    range.lastOctet = wholeSubnet ? 254 : lastOctet;
    if (range.firstOctet > range.lastOctet) {
        RefuseRange(host, "Ping to Octant cannot be less than the last IP address Octant");
        return std::nullopt;
    }
    return range;
}

void ReportScanStart(CommandHost& host, const ScanRange& range) {
    host.Report(ScanStarted{range.Prefix() + std::to_string(range.firstOctet),
                            range.Prefix() + std::to_string(range.lastOctet)});
}

bool ReportScanEnd(CommandHost& host, const std::string& lastAddress, int32_t listed) {
    // Read before ClearAbort, so the stop is reported and returned before the request is wiped.
    const bool stopped = host.AbortRequested();
    host.Report(ScanFinished{lastAddress, listed, stopped});
    host.ClearAbort();
    return stopped;
}

ScanSummary RunRangeScan(const ScanRange& range, const PingOptions& options, CommandHost& host) {
    ReportScanStart(host, range);

    ScanSummary summary;
    std::string& address = summary.lastAddress;
    CommandEchoClient client(
        options.scanPingTimeout, address, [&](TComponent*, const TReplyStatus& reply) {
            if (ListScanReply(host, options, address, options.scanPingTimeout, reply))
                ++summary.listed;
        });
    for (int32_t octet = range.firstOctet; octet <= range.lastOctet; ++octet) {
        const IpAddress at = range.At(octet);
        address = at.Text();
        host.SetStatusText(" Status: Pinging " + address);
        client.Client().Host = address;
        client.Client().SetDestination(at);
        try {
            // Replies reach the callback above, which counts each one ListScanReply lists.
            client.Ping();
        } catch (...) {
            // The address counts as silent; the scan goes on with a fresh client.
            client.Renew();
            // Must stay inside the catch block: ExplainEchoFailure rethrows the current exception
            // to tell its kind.
            ExplainEchoFailure(host);
            PumpMessagesFor(host, 500);
        }
        // Checked after each address, so Esc ends the scan once the current ping is done, and
        // lastAddress then names that address.
        if (host.AbortRequested())
            break;
    }
    summary.stopped = ReportScanEnd(host, address, summary.listed);
    return summary;
}
