#pragma once

// Values fixed when the program is built. Plain constants, so every layer (the commands,
// the windows, the main window) reads them from this one place.

// The external host that start-up pings once; the answer only warms up the path.
inline constexpr const char* StartupProbeHost = "www.example.com";

// The domain the first WHOIS prompt proposes.
inline constexpr const char* DefaultWhoisQuery = "example.com";

// The WHOIS servers and the web WHOIS page: whois/WhoisSettings.h.

// The product's web page: Help > "Sondrel Website" and the about box's icon open it.
inline constexpr const char* ProductPageUrl = "https://sondrel.example.org/";

// Shown on the splash picture and in the about box (UTF-8).
inline constexpr const char* CopyrightLine = "Copyright \u00a9 2026 Ada Lindqvist";

// The about box's programmer link: the name it shows and the address a mail goes to.
inline constexpr const char* ProgrammerName = "Ada Lindqvist";
inline constexpr const char* ProgrammerEmail = "ada.lindqvist@example.org";
