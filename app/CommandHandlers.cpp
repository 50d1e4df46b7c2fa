#include "CommandHandlers.h"

#include <string>

#include "Clipper.h"
#include "IdIcmpClient.h"
#include "PingCommand.h"
#include "RdapCommand.h"
#include "TraceRoute.h"
#include "WhoisCommand.h"
#include "WindowControls.h"
#include "WindowRunState.h"

namespace {

constexpr char kTraceCaption[] = "Sondrel Trace Route";
constexpr char kTracePrompt[] = "Enter the domain or IP to perform Trace Route on:";
constexpr char kWhoisPrompt[] = "Enter the domain name to perform WHOIS Query on:";
constexpr char kRdapCaption[] = "Sondrel RDAP Query";
constexpr char kRdapPrompt[] = "Enter a domain name, IP address or prefix, or AS number:";

// Run on every way out of the Ping command, also when something escaped it.
void FinishPing(WindowControls& window, const WindowRunState& state) {
    window.SetStatusText(" Local IP address: " + window.LocalAddress());
    window.Icmp().ReceiveTimeout = state.ping.hostPingTimeout;
    window.SetAddressReadOnly(false);
    window.EndBusy();
    window.SetPingEnabled(!window.AddressText().empty());
}

// The prompt proposes the last query; OK keeps the typed text as the new one.
bool AskWhoisQuery(WindowControls& window, WindowRunState& state, const char* caption) {
    std::string value = state.whoisQuery;
    if (!window.InputQuery(caption, kWhoisPrompt, value))
        return false;
    state.whoisQuery = value;
    return true;
}

} // namespace

void PingBtnClick(WindowControls& window, WindowRunState& state) {
    window.FocusAddressAtEnd();
    window.BeginBusy();
    window.ClearAbort();
    try {
        const std::string input = TrimSpaces(window.AddressText());
        if (input != window.AddressText())
            window.SetAddressText(input);
        window.FocusAddressAtEnd();
        window.SetAddressReadOnly(true);
        const PingSummary summary = RunPingCommand(input, state.ping, window);
        state.ping.lastOctet = summary.lastOctet;
    } catch (...) {
        FinishPing(window, state);
        throw;
    }
    FinishPing(window, state);
}

void TraceRoute1Click(WindowControls& window, WindowRunState& state) {
    std::string typed;
    if (!window.InputQuery(kTraceCaption, kTracePrompt, typed))
        return;
    window.FocusAddressAtStart();
    window.BeginBusy();
    try {
        RunTraceRoute(typed, state.trace, window);
    } catch (...) {
        // The message goes on to the window's default error report.
        window.EndBusy();
        window.SetStatusText(kTraceComplete);
        throw;
    }
    window.EndBusy();
    window.SetStatusText(kTraceComplete);
}

void WhoIs1Click(WindowControls& window, WindowRunState& state) {
    if (!AskWhoisQuery(window, state, "Sondrel WHOIS Query"))
        return;
    window.BeginBusy();
    try {
        const WhoisSummary summary = RunWhoisQuery(state.whoisQuery, state.whois, window);
        state.whoisQuery = summary.query;
        state.whoisServer = summary.server;
    } catch (...) {
        window.EndBusy();
        throw;
    }
    window.EndBusy();
}

void WHOISWEBClick(WindowControls& window, WindowRunState& state) {
    if (!AskWhoisQuery(window, state, "Sondrel WHOIS WEB Query"))
        return;
    window.OpenWebPage(WebWhoisUrl(state.whoisQuery));
}

void RdapLookup1Click(WindowControls& window, WindowRunState& state) {
    std::string value = state.rdapQuery;
    if (!window.InputQuery(kRdapCaption, kRdapPrompt, value))
        return;
    state.rdapQuery = value;
    window.BeginBusy();
    window.ClearAbort();
    try {
        const RdapSummary summary = RunRdapLookup(state.rdapQuery, state.rdap, window);
        state.rdapQuery = summary.query;
    } catch (...) {
        window.EndBusy();
        throw;
    }
    window.EndBusy();
}
