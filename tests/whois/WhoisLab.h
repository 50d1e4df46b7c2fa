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
// IPv6: a second fake server may listen on kServer6; kDead6 is on its link but never answers
// (its neighbour entry names a machine that is not there), kNoRoute6 has no route.
inline constexpr const char* kServer6 = "2001:db8:43::43";
inline constexpr const char* kDead6 = "2001:db8:43::dead";
inline constexpr const char* kNoRoute6 = "2001:db8:99::1";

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
    // A name with only an IPv6 address; one whose IPv6 address is dead and whose IPv4 one
    // answers; one whose addresses both fail.
    hosts += std::string(kServer6) + "\t" + CountryServerPrefix + "six\n";
    hosts += std::string(kDead6) + "\t" + CountryServerPrefix + "dual\n";
    hosts += std::string(kServer) + "\t" + CountryServerPrefix + "dual\n";
    hosts += std::string(kNoRoute6) + "\t" + CountryServerPrefix + "both\n";
    hosts += std::string(kRefusing) + "\t" + CountryServerPrefix + "both\n";
    return hosts;
}

// The addresses and names above, for as long as it lives.
class Network {
public:
    Network()
        : veth_("whois0", std::string(kServer) + "/32"),
          veth6_("whois6", std::string(kServer6) + "/64") {
        lab::Run("ip addr add " + std::string(kRefusing) + "/32 dev whois0");
        lab::Run("ip -6 neigh replace " + std::string(kDead6) +
                 " lladdr 02:00:00:00:de:ad dev whois6 nud permanent");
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
    lab::VethPair veth6_;
};

} // namespace whoislab
