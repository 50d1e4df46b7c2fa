#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Whole numbers as users type them into an option or a box: decimal digits only (no sign, no
// blank, no other base), leading zeros allowed. The caller words the refusal.

// The number when it lies from `least` to `most`; nullopt for anything else, however long.
std::optional<int64_t> ReadWholeNumber(const std::string& text, int64_t least, int64_t most);

// A port from `least` (1 for a port to reach, 0 where the system may choose) to 65535.
std::optional<uint16_t> ReadPort(const std::string& text, uint16_t least = 1);

// A number of rounds from 1 to 999999999.
std::optional<uint64_t> ReadCount(const std::string& text);
// A decimal as a threshold is typed: up to six whole digits and three decimals ("12", "0.5",
// ".25"), from 0 to `most`, read without the locale's decimal point; nullopt for anything else.
std::optional<double> ReadDecimal(const std::string& text, double most);
