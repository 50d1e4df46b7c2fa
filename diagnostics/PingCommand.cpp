#include "PingCommand.h"

#include "AddressHelpers.h"
#include "Clipper.h"
#include "CommandHost.h"
#include "FastScan.h"
#include "HostPing.h"
#include "IdIcmpClient.h"
#include "PingInput.h"
#include "RangeScan.h"
#include "RunState.h"

namespace {

// Everything between the busy bracket: the input, then a host ping, a range scan or the
// line that says the host is unknown.
void RunPingCommand(CommandHost& host) {
    using namespace sdMainUnit;
    const std::string input = TrimSpaces(host.AddressText());
    if (input != host.AddressText())
        host.SetAddressText(input);
    host.FocusAddressAtEnd();
    host.SetAddressReadOnly(true);

    ShownPacketSize = 32;
    EchoCount = 4;
    ReplyCount = 0;
    MinRoundTrip = 10000;
    MaxRoundTrip = 0;
    TotalRoundTrip = 0;
    ScanReplyCount = 0;

    const PingInput parts = SplitPingInput(input);
    ScanMode = parts.scanMode;
    WholeSubnet = parts.wholeSubnet;
    const bool inputIsName = !IsDottedQuad(parts.hostPart);
    const bool inputError = !parts.rangeTail.empty() && !CheckRangeTail(host, parts.rangeTail);

    ResolvedAddress = ResolveToDottedQuad(parts.hostPart);
    host.Icmp().Host = ResolvedAddress.empty() ? parts.hostPart : ResolvedAddress;
    if (inputError)
        return;
    if (!IsInetAddress(host.Icmp().Host)) {
        host.AppendLine("");
        host.AppendLine(" Unknown host " + host.Icmp().Host);
        return;
    }
    if (ScanMode && FastScan)
        RunFastScan(host);
    else if (ScanMode)
        RunRangeScan(host);
    else
        RunHostPing(host, inputIsName, parts.hostPart);
}

// Run on every path, also when something escaped the command.
void FinalSteps(CommandHost& host) {
    using namespace sdMainUnit;
    ScanMode = false;
    host.SetStatusText(" Local IP address: " + host.LocalAddress());
    host.Icmp().ReceiveTimeout = HostPingTimeout;
    host.SetAddressReadOnly(false);
    host.EndBusy();
    host.SetPingEnabled(!host.AddressText().empty());
}

} // namespace

void PingBtnClick(CommandHost& host) {
    host.FocusAddressAtEnd();
    host.BeginBusy();
    sdMainUnit::AbortRequested = false;
    try {
        RunPingCommand(host);
    } catch (...) {
        FinalSteps(host);
        throw;
    }
    FinalSteps(host);
}
