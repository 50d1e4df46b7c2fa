#pragma once

#include <cstdint>
#include <string>

#include "Exception.h"

// A text that is not a decimal number of the wanted size.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Decimal text, with an optional sign and leading zeros, to a 32-bit signed integer.
// Anything else, the empty text and a number outside the 32-bit range throw EConvertError
// "'S' is not a valid integer value".
int32_t StrToInt(const std::string& S);
