#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A moment as users type it: 2026-12-15T01:02:03Z (seconds and fraction optional, a zone
// offset or none for UTC, a space for the T), or a Unix time in seconds. Unix milliseconds;
// nullopt when it is neither.
std::optional<int64_t> ReadTimePoint(const std::string& text);
