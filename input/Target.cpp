#include "Target.h"

#include "AddressLiteral.h"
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

namespace {

// The literal already read, if the choice allows its family; else the name looked up.
int AddressFor(const std::string& host, const IpAddress& literal, AddressFamilyChoice choice,
               IpAddress& address) {
    if (!literal.IsSet())
        return LookUpHostName(host, choice, address);
    if ((choice == AddressFamilyChoice::IPv4Only && literal.IsIPv6()) ||
        (choice == AddressFamilyChoice::IPv6Only && !literal.IsIPv6()))
        return WSAHOST_NOT_FOUND;
    address = literal;
    return 0;
}

} // namespace

int ResolveTarget(Target& target, AddressFamilyChoice choice) {
    IpAddress address;
    try {
        target.error = AddressFor(target.hostPart, target.address, choice, address);
    } catch (...) { // whatever broke the wait, the host stays unknown
        target.error = WSAHOST_NOT_FOUND;
    }
    target.address = target.error == 0 ? address : IpAddress{};
    return target.error;
}

int ResolveHostAddress(const std::string& host, AddressFamilyChoice choice, IpAddress& address) {
    // A literal needs no resolver (and no thread): IPv6 text, and the IPv4 numeric forms the
    // resolver itself would read before looking anything up.
    IpAddress literal;
    ReadIpLiteral(host, literal, {IPv4Spelling::NumericForms});
    return AddressFor(host, literal, choice, address);
}
