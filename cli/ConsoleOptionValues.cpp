#include "ConsoleOptionValues.h"

namespace {

bool Digits(const std::string& text) {
    return text.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

OptionArg SplitOption(const std::string& arg) {
    const size_t equals = arg.find('=');
    if (arg.rfind("--", 0) != 0 || equals == std::string::npos)
        return {arg, std::nullopt};
    return {arg.substr(0, equals), arg.substr(equals + 1)};
}

std::optional<int64_t> SecondsAsMs(const std::string& text) {
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    if ((whole.empty() && fraction.empty()) || !Digits(whole) || !Digits(fraction) ||
        whole.size() > 4 || fraction.size() > 3)
        return std::nullopt;
    return (whole.empty() ? 0 : std::stoll(whole)) * 1000 +
           (fraction.empty() ? 0 : std::stoll((fraction + "00").substr(0, 3)));
}
