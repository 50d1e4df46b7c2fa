#pragma once

#include <string>

class CommandHost;

// Four echoes to the window client's Host, one second apart, with the header before and
// the statistics block after. Replies are written by ICMPReply. Esc does not shorten it.
void RunHostPing(CommandHost& host, bool inputIsName, const std::string& hostPart);
