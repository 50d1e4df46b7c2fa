/*
 * Reads "ADDRESS/LENGTH" by splitting at the first slash, parsing the address, and bounding the
 * length by the address's family.
 */
#include "PrefixText.h"

#include "AddressLiteral.h"
#include "NumberText.h"

std::optional<AddressPrefix> ReadPrefix(const std::string& text) {
    const size_t slash = text.find('/');
    if (slash == std::string::npos)
        return std::nullopt;
    AddressPrefix prefix;
    if (!ParseIpLiteral(text.substr(0, slash), prefix.address) ||
        (prefix.address.IsIPv6() && prefix.address.V6().sin6_scope_id != 0))
        return std::nullopt;
    const std::string length = text.substr(slash + 1);
    const std::optional<int64_t> bits =
        length.size() <= 3 ? ReadWholeNumber(length, 0, prefix.address.IsIPv6() ? 128 : 32)
                           : std::nullopt;
    if (!bits)
        return std::nullopt;
    prefix.length = int(*bits);
    return prefix;
}
