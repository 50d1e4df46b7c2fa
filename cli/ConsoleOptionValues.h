#pragma once

#include <optional>
#include <string>
#include <vector>

// What the console commands share in reading their options: "--name=value" or "--name value".
// The values themselves are read by the readers of typed text (input/).

struct OptionArg {
    std::string name;                 // the argument, or the part before '=' of a "--" option
    std::optional<std::string> value; // the part after '=', when given that way
};

// Splits "--name=value"; any other argument is a name alone.
OptionArg SplitOption(const std::string& arg);

// The option's value: after '=' or the next argument (moving `i` past it); throws
// Error{"<name> needs a value"} when the arguments end first.
template <class Error>
std::string TakeOptionValue(const OptionArg& option, const std::vector<std::string>& args,
                            size_t& i) {
    if (option.value)
        return *option.value;
    if (i + 1 >= args.size())
        throw Error{option.name + " needs a value"};
    return args[++i];
}
