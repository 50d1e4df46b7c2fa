#include "HopNetworks.h"

#include "CommandHost.h"
#include "CommandResult.h"

namespace {

// How long a hop's line waits for its network at most: the lookups' own bound (two
// questions of two tries) with room to spare. A silent server costs this once per trace: the
// resolver then answers every later address at once.
constexpr int32_t kAsnWaitMs = 3000;

} // namespace

HopNetworks::HopNetworks(const TraceOptions& options, ProbeLoop& loop) : loop_(loop) {
    if (!options.asnLookups)
        return;
    resolver_.emplace(options.asn);
    loop_.Watch(resolver_->Descriptor(), [this] { Take(); });
}

HopNetworks::~HopNetworks() {
    if (resolver_)
        loop_.Unwatch(resolver_->Descriptor());
}

void HopNetworks::Ask(const std::string& address) {
    if (resolver_ && !address.empty())
        resolver_->Request(address);
}

void HopNetworks::Take() {
    for (auto& [from, info] : resolver_->TakeResolved())
        known_[from] = std::move(info);
}

std::string HopNetworks::Fill(const std::string& address, CommandResult& r, CommandHost& host) {
    if (!resolver_)
        return {};
    r.asnLooked = true;
    if (address.empty())
        return {};
    const AsnInfo info = Wait(address, host);
    r.asn = info.number;
    r.asName = info.name;
    r.asPrefix = info.prefix;
    return info.Empty() ? std::string() : " [" + info.Label() + "]";
}

AsnInfo HopNetworks::Wait(const std::string& address, CommandHost& host) {
    Ask(address);
    Take();
    bool late = false;
    const ProbeLoop::TimerId bound = loop_.After(kAsnWaitMs, [&late] { late = true; });
    loop_.Run([&] {
        const bool known = known_.contains(address);
        return known || late || host.AbortRequested() ? ProbeLoop::kDone
                                                      : ProbeLoop::kWhenSomethingComes;
    });
    loop_.Cancel(bound);
    const auto it = known_.find(address);
    return it != known_.end() ? it->second : AsnInfo{};
}
