#include "IdIPWatch.h"

#include "IdStack.h"

TIdIPWatch::TIdIPWatch(TComponent* AOwner, std::shared_ptr<const LocalAddressSource> source)
    : TComponent(AOwner), source_(std::move(source)) {}

// The forward lookup of the host name is what users expect to see, but on Linux it often
// gives a loopback address from /etc/hosts (127.0.1.1 on Debian). Only then do the
// interfaces decide; the loopback result is the last resort and means offline.
std::optional<uint32_t> TIdIPWatch::ReadAddress() const {
    std::optional<uint32_t> looked_up;
    if (const auto name = source_->HostName())
        looked_up = source_->LookUp(*name);
    if (looked_up && !IsLoopbackAddress(*looked_up))
        return looked_up;
    if (const auto routed = source_->DefaultRouteAddress())
        return routed;
    if (const auto first = source_->FirstInterfaceAddress())
        return first;
    return looked_up;
}

bool TIdIPWatch::CheckNow() {
    const bool previous = online_;
    const auto address = ReadAddress();
    if (!address)
        return online_;
    local_address_ = DottedQuad(*address);
    online_ = !IsLoopbackAddress(*address);
    if (online_ != previous && OnStatusChanged)
        OnStatusChanged(this);
    return online_;
}
