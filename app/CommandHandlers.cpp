/*
 * Turns the window's Ping, Trace Route, WHOIS and RDAP actions into prepared commands. Each
 * Prepare function asks its query or reads the input box and enters the busy state. It then
 * returns a run step holding copies of the input and options, and a finish step that writes
 * results back into the run state and ends the busy state. A shared optional captured by both
 * steps carries the run's result to finish. The Click functions pass the command to RunInline.
 */
#include "CommandHandlers.h"

#include <memory>
#include <string>
#include <utility>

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
    // Puts back what the ping changed: the local address in the status bar, the host ping timeout
    // in the echo client, an editable box, and Ping enabled only while the box holds text.
    window.SetStatusText(" Local IP address: " + window.LocalAddress());
    window.Icmp().ReceiveTimeout = state.ping.hostPingTimeout;
    window.SetAddressReadOnly(false);
    window.EndBusy();
    window.SetPingEnabled(!window.AddressText().empty());
}

// The prompt proposes the last query; OK keeps the typed text as the new one.
bool AskWhoisQuery(WindowControls& window, WindowRunState& state, const char* caption) {
    // A copy keeps the stored query when the user cancels.
    std::string value = state.whoisQuery;
    if (!window.InputQuery(caption, kWhoisPrompt, value))
        return false;
    state.whoisQuery = value;
    return true;
}

} // namespace

void RunInline(PreparedCommand command, WindowControls& window) {
    // An empty command is a cancelled query and does nothing; otherwise finish runs exactly once,
    // after run returned or threw.
    if (!command)
        return;
    try {
        command->run(window);
    } catch (...) {
        command->finish();
        throw;
    }
    command->finish();
}

PreparedCommand PreparePing(WindowControls& window, WindowRunState& state) {
    window.FocusAddressAtEnd();
    // Busy starts before the try block, so the catch can undo it through FinishPing if reading the
    // box throws.
    window.BeginBusy();
    window.ClearAbort();
    std::string input;
    try {
        input = TrimSpaces(window.AddressText());
        if (input != window.AddressText())
            window.SetAddressText(input);
        window.FocusAddressAtEnd();
        window.SetAddressReadOnly(true);
    } catch (...) {
        FinishPing(window, state);
        throw;
    }
    // Run and finish are separate lambdas, so this shared optional carries the reported last octet
    // to finish; when run throws it stays empty and the stored octet is kept.
    auto lastOctet = std::make_shared<std::optional<int32_t>>();
    return WindowCommand{.run =
                             [input, options = state.ping, lastOctet](CommandHost& host) {
                                 *lastOctet = RunPingCommand(input, options, host).lastOctet;
                             },
                         .finish =
                             [&window, &state, lastOctet] {
                                 if (*lastOctet)
                                     state.ping.lastOctet = **lastOctet;
                                 FinishPing(window, state);
                             }};
}

void PingBtnClick(WindowControls& window, WindowRunState& state) {
    RunInline(PreparePing(window, state), window);
}

PreparedCommand PrepareTraceRoute(WindowControls& window, WindowRunState& state) {
    std::string typed;
    if (!window.InputQuery(kTraceCaption, kTracePrompt, typed))
        return std::nullopt;
    window.FocusAddressAtStart();
    window.BeginBusy();
    // On failure the message goes on to the window's default error report after finish.
    return WindowCommand{.run = [typed, options = state.trace](
                                    CommandHost& host) { RunTraceRoute(typed, options, host); },
                         .finish =
                             [&window] {
                                 window.EndBusy();
                                 // Shown even after a failed trace, since finish runs on every way
                                 // out.
                                 window.SetStatusText(kTraceComplete);
                             }};
}

void TraceRoute1Click(WindowControls& window, WindowRunState& state) {
    RunInline(PrepareTraceRoute(window, state), window);
}

PreparedCommand PrepareWhois(WindowControls& window, WindowRunState& state) {
    if (!AskWhoisQuery(window, state, "Sondrel WHOIS Query"))
        return std::nullopt;
    window.BeginBusy();
    // Set only when the WHOIS run returns, so a failed run leaves the stored query and server
    // unchanged.
    auto summary = std::make_shared<std::optional<WhoisSummary>>();
    return WindowCommand{
        .run = [query = state.whoisQuery, options = state.whois,
                summary](CommandHost& host) { *summary = RunWhoisQuery(query, options, host); },
        .finish =
            [&window, &state, summary] {
                if (*summary) {
                    state.whoisQuery = (*summary)->query;
                    state.whoisServer = (*summary)->server;
                }
                window.EndBusy();
            }};
}

void WhoIs1Click(WindowControls& window, WindowRunState& state) {
    RunInline(PrepareWhois(window, state), window);
}

void WHOISWEBClick(WindowControls& window, WindowRunState& state) {
    if (!AskWhoisQuery(window, state, "Sondrel WHOIS WEB Query"))
        return;
    // No command and no busy state here: the query only becomes a web address for the desktop.
    window.OpenWebPage(WebWhoisUrl(state.whoisQuery));
}

PreparedCommand PrepareRdapLookup(WindowControls& window, WindowRunState& state) {
    std::string value = state.rdapQuery;
    if (!window.InputQuery(kRdapCaption, kRdapPrompt, value))
        return std::nullopt;
    // Stored before the run, so the typed text is proposed next time even if the lookup fails.
    state.rdapQuery = value;
    window.BeginBusy();
    window.ClearAbort();
    auto query = std::make_shared<std::optional<std::string>>();
    return WindowCommand{
        .run = [typed = state.rdapQuery, options = state.rdap,
                query](CommandHost& host) { *query = RunRdapLookup(typed, options, host).query; },
        .finish =
            [&window, &state, query] {
                if (*query)
                    state.rdapQuery = **query;
                window.EndBusy();
            }};
}

void RdapLookup1Click(WindowControls& window, WindowRunState& state) {
    RunInline(PrepareRdapLookup(window, state), window);
}
