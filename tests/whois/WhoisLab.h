#pragma once

#include <string>

#include "Lab.h"
#include "LabWhoisServer.h"
#include "WhoisSettings.h"

// The WHOIS servers of the lab: every registry host name leads to the fake server on
// kWhoisLabServer (a veth address, port 43); other names lead to addresses that refuse,
// cannot be routed to, or have no route at all.
namespace whoislab {

inline constexpr const char* kServer = "203.0.113.143";
inline constexpr const char* kRefusing = "203.0.113.144";     // local, nothing listens
inline constexpr const char* kUnreachable = "198.51.100.200"; // an "unreachable" route
inline constexpr const char* kNoRoute = "203.0.113.200";      // no route at all
inline constexpr const char* kWebHostOfUk = "203.0.113.77";   // www.example.co.uk

inline std::string Hosts() {
    std::string hosts = "127.0.0.1\tlocalhost\n";
    for (const char* name : {GenericRegistryServer, CanadaRegistryServer, JapanRegistryServer,
                             RussiaRegistryServer, AustraliaRegistryServer, ThailandRegistryServer,
                             EuropeRegistryServer, AsiaPacificRegistryServer})
        hosts += std::string(kServer) + "\t" + name + "\n";
    hosts += std::string(kServer) + "\t" + CountryServerPrefix + "io\n";
    hosts += std::string(kRefusing) + "\t" + CountryServerPrefix + "de\n";
    hosts += std::string(kUnreachable) + "\t" + CountryServerPrefix + "unreachable\n";
    hosts += std::string(kNoRoute) + "\t" + CountryServerPrefix + "noroute\n";
    hosts += std::string(kWebHostOfUk) + "\twww.example.co.uk\n";
    return hosts;
}

// The addresses and names above, for as long as it lives.
class Network {
public:
    Network() : veth_("whois0", std::string(kServer) + "/32") {
        lab::Run("ip addr add " + std::string(kRefusing) + "/32 dev whois0");
        lab::Run("ip route add unreachable " + std::string(kUnreachable) + "/32");
        lab::WriteHosts(Hosts());
    }
    ~Network() {
        try {
            lab::Run("ip route del unreachable " + std::string(kUnreachable) + "/32");
        } catch (...) {
        }
    }

private:
    lab::VethPair veth_;
};

} // namespace whoislab
