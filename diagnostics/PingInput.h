#pragma once

#include <string>

// What the input box of the Ping command holds, split by its three forms:
//   host          no "..."               host part = the whole input
//   range         "..." but not "...."   host part before the first "...", tail after it
//   whole range   "...."                 host part before the first "....", tail after it
struct PingInput {
    std::string hostPart;
    std::string rangeTail;
    bool scanMode = false;    // the input holds "..."
    bool wholeSubnet = false; // the input holds "...."
};

// The split of ReadTarget (net/Target.h), as the range checks take it.
PingInput SplitPingInput(const std::string& input);
