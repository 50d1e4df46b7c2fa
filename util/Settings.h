#pragma once

// Values fixed when the program is built.

// The external host that start-up pings once; the answer only warms up the path.
inline constexpr const char* StartupProbeHost = "www.example.com";

// The domain the first WHOIS prompt proposes.
inline constexpr const char* DefaultWhoisQuery = "example.com";

// WHOIS server of the Asia-Pacific regional registry: address queries go there, and it is
// the WHOIS server at start-up.
inline constexpr const char* AsiaPacificRegistryServer = "whois.apnic.net";
