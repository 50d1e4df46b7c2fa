/*
 * Parses an optional sign, then digits, checking the running value against the sign's limit after
 * each digit.
 */
#include "StrToInt.h"

#include <cstddef>

int32_t StrToInt(const std::string& S) {
    const auto fail = [&S]() -> int32_t {
        throw EConvertError("'" + S + "' is not a valid integer value");
    };
    std::size_t i = 0;
    const bool negative = !S.empty() && S[0] == '-';
    if (!S.empty() && (S[0] == '-' || S[0] == '+'))
        ++i;
    if (i == S.size())
        return fail();
    // Up to 2^31 for a negative number, 2^31 - 1 otherwise; leading zeros cost nothing.
    const int64_t limit = negative ? int64_t(INT32_MAX) + 1 : int64_t(INT32_MAX);
    int64_t value = 0;
    for (; i < S.size(); ++i) {
        if (S[i] < '0' || S[i] > '9')
            return fail();
        value = value * 10 + (S[i] - '0');
        // Checked at every digit, so the value never overflows 64 bits.
        if (value > limit)
            return fail();
    }
    // For -2147483648 the value is 2^31, and its negation fits int32 exactly.
    return int32_t(negative ? -value : value);
}
