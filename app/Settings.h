#pragma once

// Values fixed when the program is built.

// The external host that start-up pings once; the answer only warms up the path.
inline constexpr const char* StartupProbeHost = "www.example.com";

// The domain the first WHOIS prompt proposes.
inline constexpr const char* DefaultWhoisQuery = "example.com";

// The WHOIS servers and the web WHOIS page: whois/WhoisSettings.h.
