#pragma once

class CommandHost;

// Tools > WHOIS: asks for a domain name (or an address), queries the WHOIS server chosen
// for it over TCP port 43 and appends the answer, or the failure's message, to the results.
void WhoIs1Click(CommandHost& host);

// Tools > WHOIS (WEB): asks for a domain name and opens the web WHOIS page for it.
void WHOISWEBClick(CommandHost& host);
