/*
 * Splits a target's text into a host part and an optional range tail, and fills in the address at
 * once when the host is a numeric literal. ResolveTarget looks up the host and keeps the error on
 * the target.
 */
#include "Target.h"

#include "AddressLookup.h"
#include "IdSocketErrors.h"

#include <utility>

namespace {

Target WithLiteral(Target target) {
    target.spelledAsIPv6 = LooksLikeIPv6Literal(target.hostPart);
    // Read as the lookup reads it, so that resolving a literal changes nothing.
    IpAddress literal;
    if (ReadIpLiteral(target.hostPart, literal, {IPv4Spelling::NumericForms}))
        target.address = literal;
    return target;
}

} // namespace

Target ReadTarget(const std::string& text) {
    Target target;
    const auto three = text.find("...");
    // The four-dot search decides first because "...." also contains "...": "a....b" is a whole
    // range with host "a" and tail "b", not a range with tail ".b".
    const auto four = text.find("....");
    if (four != std::string::npos) {
        target.form = Target::Form::WholeRange;
        target.hostPart = text.substr(0, four);
        target.rangeTail = text.substr(four + 4);
    } else if (three != std::string::npos) {
        target.form = Target::Form::Range;
        target.hostPart = text.substr(0, three);
        target.rangeTail = text.substr(three + 3);
    } else {
        target.hostPart = text;
    }
    return WithLiteral(std::move(target));
}

Target ReadHostTarget(const std::string& text) {
    Target target;
    target.hostPart = text;
    return WithLiteral(std::move(target));
}

int ResolveTarget(Target& target, AddressFamilyChoice choice) {
    IpAddress address;
    try {
        target.error = ResolveHostAddress(target.hostPart, choice, address);
    } catch (...) { // whatever broke the wait, the host stays unknown
        target.error = WSAHOST_NOT_FOUND;
    }
    // A failed lookup clears any address left by the literal read, so the address is set only when
    // the error is 0.
    target.address = target.error == 0 ? address : IpAddress{};
    return target.error;
}
