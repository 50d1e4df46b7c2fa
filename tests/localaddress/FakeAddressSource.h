#pragma once

#include <arpa/inet.h>

#include <optional>
#include <string>

#include "LocalAddressSource.h"

// Answers the watcher's questions from fixed values; an empty text stands for "nothing".
class FakeAddressSource : public LocalAddressSource {
public:
    std::string Name = "sondrel-test";
    std::string LookedUp;     // forward lookup of Name
    std::string RouteAddress; // interface of the default route
    std::string FirstAddress; // first interface that is up and not loopback
    std::string GlobalIPv6;   // the global IPv6 address
    mutable int LookUps = 0;

    std::optional<std::string> HostName() const override {
        if (Name.empty())
            return std::nullopt;
        return Name;
    }
    std::optional<uint32_t> LookUp(const std::string& name) const override {
        ++LookUps;
        if (name != Name)
            return std::nullopt;
        return Parse(LookedUp);
    }
    std::optional<uint32_t> DefaultRouteAddress() const override { return Parse(RouteAddress); }
    std::optional<uint32_t> FirstInterfaceAddress() const override { return Parse(FirstAddress); }
    std::optional<std::string> GlobalIPv6Address() const override {
        if (GlobalIPv6.empty())
            return std::nullopt;
        return GlobalIPv6;
    }

    // A machine without a network: its name is the loopback address, no interface is up.
    static FakeAddressSource Offline() {
        FakeAddressSource source;
        source.LookedUp = "127.0.0.1";
        return source;
    }

private:
    static std::optional<uint32_t> Parse(const std::string& text) {
        if (text.empty())
            return std::nullopt;
        in_addr address{};
        if (inet_pton(AF_INET, text.c_str(), &address) != 1)
            return std::nullopt;
        return address.s_addr;
    }
};
