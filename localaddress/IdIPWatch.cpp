#include "IdIPWatch.h"

#include "IdStack.h"

TIdIPWatch::TIdIPWatch(std::shared_ptr<const LocalAddressSource> source)
    : source_(std::move(source)) {}

namespace {

// An IPv4 reading: online unless it is a loopback address.
std::optional<TIdIPWatch::Reading> FromIPv4(uint32_t address) {
    return TIdIPWatch::Reading{DottedQuad(address), !IsLoopbackAddress(address)};
}

} // namespace

// The forward lookup of the host name is what users expect to see, but on Linux it often
// gives a loopback address from /etc/hosts (127.0.1.1 on Debian). Only then do the
// interfaces decide; then, on a network without IPv4, the global IPv6 address; the loopback
// result is the last resort and means offline.
std::optional<TIdIPWatch::Reading> TIdIPWatch::ReadAddress() const {
    std::optional<uint32_t> looked_up;
    if (const auto name = source_->HostName())
        looked_up = source_->LookUp(*name);
    if (looked_up && !IsLoopbackAddress(*looked_up))
        return FromIPv4(*looked_up);
    if (const auto routed = source_->DefaultRouteAddress())
        return FromIPv4(*routed);
    if (const auto first = source_->FirstInterfaceAddress())
        return FromIPv4(*first);
    if (const auto global = source_->GlobalIPv6Address())
        return Reading{*global, true};
    if (looked_up)
        return FromIPv4(*looked_up);
    return std::nullopt;
}

bool TIdIPWatch::CheckNow() {
    const bool previous = online_;
    const auto reading = ReadAddress();
    if (!reading)
        return online_;
    local_address_ = reading->address;
    online_ = reading->online;
    if (online_ != previous && OnStatusChanged)
        OnStatusChanged(this);
    return online_;
}
