// libFuzzer target for the RDAP document renderer. Input: the bytes a server sent as its
// answer. A finding is any crash, an exception out of the renderer, and any line holding a
// control character (every line must stay one line of the pane).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "RdapErrors.h"
#include "RdapJson.h"
#include "RdapRender.h"
#include "RdapSettings.h"

namespace {

void Require(bool condition) {
    if (!condition)
        __builtin_trap();
}

bool OneLine(const std::string& line) {
    for (const char c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    nlohmann::json document;
    try {
        document = ParseRdapJson(body, RdapMaxJsonDepth, "fuzz");
    } catch (const RdapFetchError&) {
        return 0;
    }
    for (const auto& line : RenderRdapDocument(document))
        Require(OneLine(line));
    const std::string link = RegistrarLink(document);
    Require(link.empty() || link.rfind("https://", 0) == 0);
    Require(OneLine(ErrorDocumentText(document)));
    return 0;
}
