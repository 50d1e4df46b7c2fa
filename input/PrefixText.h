#pragma once

#include <optional>
#include <string>

#include "IpAddress.h"

// An address block as "ADDRESS/LENGTH": a dotted quad or IPv6 text (as ParseIpLiteral reads
// it, but without a zone: a block belongs to a registry, not to an interface), then a length
// in decimal digits from 0 to the family's 32 or 128 bits. The address is as written (its host
// bits are not cleared). Typed queries, the registries' bootstrap files and the AS records'
// prefixes are all read by it.
struct AddressPrefix {
    IpAddress address;
    int length = 0;
};

std::optional<AddressPrefix> ReadPrefix(const std::string& text);
