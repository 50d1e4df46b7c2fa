/*
 * Splits "--name=value" at the first '=': "--db=a=b" gives "--db" and "a=b".
 */
#include "ConsoleOptionValues.h"

OptionArg SplitOption(const std::string& arg) {
    const size_t equals = arg.find('=');
    if (arg.rfind("--", 0) != 0 || equals == std::string::npos)
        return {arg, std::nullopt};
    return {arg.substr(0, equals), arg.substr(equals + 1)};
}
