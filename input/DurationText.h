#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Lengths of time as users type them, in milliseconds. The caller bounds them further and
// words the refusal.

// A span with its unit: a whole number from 1 followed by "s", "m", "h" or "d" ("90s", "5m",
// "1h", "7d"), up to a hundred years; nullopt for anything else.
std::optional<int64_t> ReadDuration(const std::string& text);

// Seconds with fractions: "S", "S.F" or ".F" with up to four whole digits and three decimals
// (what an interval between rounds is typed as); nullopt for anything else.
std::optional<int64_t> ReadSeconds(const std::string& text);
