#pragma once

#include "Settings.h"
#include "SondrelVersion.h"

// The program's version information: what the file's properties show, and what the
// fallback properties window lists when no file manager can show them.
namespace VersionInfo {

inline constexpr const char* FileVersion = SONDREL_VERSION;    // fixed file version
inline constexpr const char* ProductVersion = SONDREL_VERSION; // fixed product version
inline constexpr unsigned Language = 0x1009;                   // English (Canada)
inline constexpr const char* LanguageName = "English (Canada)";
inline constexpr unsigned CodePage = 1252;

struct Field {
    const char* Name;
    const char* Value;
};

// The string table, in its usual order.
inline constexpr Field Strings[] = {
    {"Comments", "Windows GUI Ping Tool"},
    {"CompanyName", ProgrammerName},
    {"FileDescription", "Windows GUI Ping Tool"},
    {"FileVersion", SONDREL_VERSION},
    {"InternalName", ""},
    {"LegalCopyright", CopyrightLine},
    {"LegalTrademarks", ""},
    {"OriginalFilename", "Sondrel.exe"},
    {"ProductName", "Sondrel"},
    {"ProductVersion", SONDREL_PRODUCT_VERSION_TEXT},
};

} // namespace VersionInfo
