#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Component.h"
#include "LocalAddressSource.h"

// The local-address watcher: reads the machine's IPv4 address on request, on the calling
// thread; a machine with no IPv4 address but loopback shows its global IPv6 address instead. It
// never polls and never keeps or writes a history; the settings below are the ones the main window
// gives it and only document that.
class TIdIPWatch : public TComponent {
public:
    explicit TIdIPWatch(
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

    // One reading of the address.
    struct Reading {
        std::string address; // dotted quad or IPv6 text
        bool online = false;
    };

private:
    std::optional<Reading> ReadAddress() const;

    std::shared_ptr<const LocalAddressSource> source_;
    bool online_ = false;
    std::string local_address_;
};
