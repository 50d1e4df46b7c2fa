#include "JsonResult.h"

#include <nlohmann/json.hpp>

namespace {

bool IsUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        const int more = c < 0x80           ? 0
                         : (c >> 5) == 0x6  ? 1
                         : (c >> 4) == 0xE  ? 2
                         : (c >> 3) == 0x1E ? 3
                                            : -1;
        if (more < 0 || (more == 1 && c < 0xC2) || i + size_t(more) >= s.size())
            return false;
        for (int k = 1; k <= more; ++k)
            if ((static_cast<unsigned char>(s[i + size_t(k)]) & 0xC0) != 0x80)
                return false;
        i += size_t(more) + 1;
    }
    return true;
}

// Text from the network need not be UTF-8: such text is read as Latin-1, as the window shows
// it, so that no byte is lost.
std::string Utf8(const std::string& s) {
    if (IsUtf8(s))
        return s;
    std::string out;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

const char* TypeName(CommandResult::Kind kind) {
    switch (kind) {
    case CommandResult::Kind::Reply:
        return "reply";
    case CommandResult::Kind::LateReply:
        return "late_reply";
    case CommandResult::Kind::Timeout:
        return "timeout";
    case CommandResult::Kind::ListedHost:
        return "host";
    case CommandResult::Kind::Hop:
        return "hop";
    case CommandResult::Kind::WhoisAnswer:
        return "whois";
    }
    return "unknown";
}

} // namespace

std::string ResultToJson(const CommandResult& r) {
    nlohmann::ordered_json j;
    j["type"] = TypeName(r.kind);
    if (r.hop)
        j["hop"] = *r.hop;
    if (!r.state.empty())
        j["state"] = r.state;
    if (r.kind == CommandResult::Kind::WhoisAnswer) {
        j["query"] = Utf8(r.address);
        j["server"] = Utf8(r.server);
    } else {
        j["address"] = Utf8(r.address);
    }
    if (!r.from.empty())
        j["from"] = r.from;
    if (r.bytes)
        j["bytes"] = *r.bytes;
    if (r.timeMs)
        j["time_ms"] = *r.timeMs;
    if (r.ttl)
        j["ttl"] = *r.ttl;
    if (r.name)
        j["name"] = Utf8(*r.name);
    if (r.kind == CommandResult::Kind::WhoisAnswer)
        j["answer"] = Utf8(r.text);
    // Sequences the check above lets through but JSON does not (overlong forms, surrogates)
    // become U+FFFD rather than end the output.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
