#include "PingInput.h"

PingInput SplitPingInput(const std::string& input) {
    PingInput result;
    const auto three = input.find("...");
    const auto four = input.find("....");
    result.scanMode = three != std::string::npos;
    result.wholeSubnet = four != std::string::npos;
    if (result.wholeSubnet) {
        result.hostPart = input.substr(0, four);
        result.rangeTail = input.substr(four + 4);
    } else if (result.scanMode) {
        result.hostPart = input.substr(0, three);
        result.rangeTail = input.substr(three + 3);
    } else {
        result.hostPart = input;
    }
    return result;
}
