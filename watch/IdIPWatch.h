#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Component.h"
#include "LocalAddressSource.h"

// The local-address watcher: reads the machine's IPv4 address on request, on the calling
// thread. It never polls and never keeps or writes a history; the settings below are the
// ones the main window gives it and only document that.
class TIdIPWatch : public TComponent {
public:
    explicit TIdIPWatch(
        TComponent* AOwner = nullptr,
        std::shared_ptr<const LocalAddressSource> source = SystemLocalAddressSource());

    const bool Active = false;
    const bool HistoryEnabled = false;
    const std::string HistoryFilename = "iphist.dat";
    const int MaxHistoryEntries = 0;

    // Raised from within CheckNow when Online changed.
    std::function<void(TComponent* Sender)> OnStatusChanged;

    // Reads the address now. A reading that finds nothing at all changes nothing and
    // raises nothing. Returns Online.
    bool CheckNow();

    bool Online() const { return online_; }
    const std::string& LocalAddress() const { return local_address_; }

private:
    std::optional<uint32_t> ReadAddress() const;

    std::shared_ptr<const LocalAddressSource> source_;
    bool online_ = false;
    std::string local_address_;
};
