#pragma once

#include "WindowCommand.h"

class WindowControls;
struct WindowRunState;

// The main window's command handlers: they read the input box or ask their input query,
// bracket the command with the busy state, hand it the window's options and keep what it
// leaves for the next one. Plain C++, so that they can be tested without a window. Each
// Prepare... function does the window's part before the command and returns the command,
// whose network work the window runs on its command thread; the ...Click functions run the
// whole of it inline.

PreparedCommand PreparePing(WindowControls& window, WindowRunState& state);
PreparedCommand PrepareTraceRoute(WindowControls& window, WindowRunState& state);
PreparedCommand PrepareWhois(WindowControls& window, WindowRunState& state);
PreparedCommand PrepareRdapLookup(WindowControls& window, WindowRunState& state);

// The Ping button, Enter and Tools > Ping: a host ping or a range scan of the input box.
void PingBtnClick(WindowControls& window, WindowRunState& state);
// Tools > Trace Route: asks for a host and traces the route to it.
void TraceRoute1Click(WindowControls& window, WindowRunState& state);
// Tools > WHOIS: asks for a domain name (or an address) and shows its WHOIS answer.
void WhoIs1Click(WindowControls& window, WindowRunState& state);
// Tools > WHOIS (WEB): asks for a domain name and opens the web WHOIS page for it.
void WHOISWEBClick(WindowControls& window, WindowRunState& state);
// Tools > RDAP Lookup: asks for a domain, an address or prefix, or an AS number and shows
// the registry's RDAP answer (and, for a domain, the registrar's).
void RdapLookup1Click(WindowControls& window, WindowRunState& state);
