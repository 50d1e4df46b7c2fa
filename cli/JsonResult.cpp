#include "JsonResult.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <sstream>

#include "TerminalText.h"
#include "WhoisAnswer.h"

namespace {

bool IsUtf8(std::string_view s) {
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

std::string Latin1ToUtf8(const std::string& s) {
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

// Text from the network need not be UTF-8: such text is read as Latin-1, as the window shows
// it, so that no byte is lost.
std::string Utf8(const std::string& s) {
    return IsUtf8(s) ? s : Latin1ToUtf8(s);
}

// Sequences the check above lets through but JSON does not (overlong forms, surrogates)
// become U+FFFD rather than end the output.
std::string Dump(const nlohmann::ordered_json& j) {
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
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
    case CommandResult::Kind::RdapDocument:
        return "rdap";
    }
    return "unknown";
}

// JSON text as it goes out: on a terminal, the characters that would act rather than show
// (DEL, C1, bidirectional controls, separators) are written as \uXXXX escapes. They can only
// stand inside strings, where an escape means the same character.
void Emit(std::ostream& out, std::string_view text, bool terminal) {
    if (!terminal) {
        out.write(text.data(), std::streamsize(text.size()));
        return;
    }
    static const char* const kHex = "0123456789abcdef";
    size_t plain = 0;
    for (size_t i = 0; i < text.size();) {
        char32_t code = 0;
        const size_t n = HiddenCharacterAt(text, i, code);
        if (n == 0) {
            ++i;
            continue;
        }
        out.write(text.data() + plain, std::streamsize(i - plain));
        const char escape[] = {'\\',
                               'u',
                               kHex[(code >> 12) & 0xF],
                               kHex[(code >> 8) & 0xF],
                               kHex[(code >> 4) & 0xF],
                               kHex[code & 0xF]};
        out.write(escape, sizeof escape);
        i += n;
        plain = i;
    }
    out.write(text.data() + plain, std::streamsize(text.size() - plain));
}

// A document already read as JSON, on one line as it came: the whitespace between its tokens
// (and a byte order mark) dropped, every token's text kept, in pieces of at most 64 KiB. No
// tree is built: an answer of any shape costs its text once.
void WriteCompactJson(std::ostream& out, std::string_view body, bool terminal) {
    if (body.starts_with("\xEF\xBB\xBF"))
        body.remove_prefix(3);
    constexpr size_t kPiece = 64 * 1024;
    std::string piece;
    piece.reserve(kPiece + 8);
    bool inString = false;
    for (size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (inString) {
            piece += c;
            if (c == '\\' && i + 1 < body.size())
                piece += body[++i];
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
            piece += c;
        } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            piece += c;
        }
        // Whole characters each piece: a UTF-8 sequence is never cut.
        if (piece.size() >= kPiece &&
            (i + 1 >= body.size() || (uint8_t(body[i + 1]) & 0xC0) != 0x80)) {
            Emit(out, piece, terminal);
            piece.clear();
        }
    }
    Emit(out, piece, terminal);
}

// Text inside a JSON string, without its quotes, written in pieces of at most 64 KiB (whole
// characters each), so that a line without end is never copied whole.
void WriteJsonStringPart(std::ostream& out, std::string_view text, bool utf8, bool terminal) {
    constexpr size_t kPiece = 64 * 1024;
    while (!text.empty()) {
        size_t n = std::min(kPiece, text.size());
        while (utf8 && n > 0 && n < text.size() && (uint8_t(text[n]) & 0xC0) == 0x80)
            --n;
        if (n == 0)
            n = std::min(kPiece, text.size());
        const std::string piece(text.substr(0, n));
        const std::string quoted = Dump(nlohmann::ordered_json(utf8 ? piece : Latin1ToUtf8(piece)));
        Emit(out, std::string_view(quoted).substr(1, quoted.size() - 2), terminal);
        text.remove_prefix(n);
    }
}

// The result's members but the WHOIS answer's text and the RDAP document, which follow.
std::string Head(const CommandResult& r) {
    nlohmann::ordered_json j;
    j["type"] = TypeName(r.kind);
    if (r.hop)
        j["hop"] = *r.hop;
    if (!r.state.empty())
        j["state"] = r.state;
    if (r.kind == CommandResult::Kind::RdapDocument) {
        // The document as received, its members in the server's order, on the result's line.
        j["query"] = Utf8(r.address);
        j["url"] = Utf8(r.server);
        j["document"] = nullptr;
        return Dump(j);
    }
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
    if (r.asnLooked) {
        auto textOrNull = [](const std::string& s) {
            return s.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(Utf8(s));
        };
        j["asn"] = r.asn ? nlohmann::ordered_json(*r.asn) : nlohmann::ordered_json(nullptr);
        j["as_name"] = textOrNull(r.asName);
        j["as_prefix"] = textOrNull(r.asPrefix);
    }
    if (!r.probe.empty())
        j["probe"] = r.probe;
    if (r.flow)
        j["flow"] = *r.flow;
    if (!r.probe.empty())
        j["mtu"] = r.mtu ? nlohmann::ordered_json(*r.mtu) : nlohmann::ordered_json(nullptr);
    if (!r.flowAddresses.empty()) {
        nlohmann::ordered_json flows = nlohmann::ordered_json::array();
        for (const auto& [address, ports] : r.flowAddresses)
            flows.push_back({{"address", address.empty() ? nlohmann::ordered_json(nullptr)
                                                         : nlohmann::ordered_json(address)},
                             {"flows", ports}});
        j["flows"] = flows;
    }
    if (r.kind == CommandResult::Kind::WhoisAnswer)
        j["answer"] = "";
    return Dump(j);
}

} // namespace

std::string ResultToJson(const CommandResult& r) {
    std::ostringstream out;
    WriteResultJson(out, r);
    return out.str();
}

void WriteResultJson(std::ostream& out, const CommandResult& r, bool terminal) {
    std::string head = Head(r);
    if (r.kind == CommandResult::Kind::RdapDocument) {
        // The object up to its "document" member, the document, the end of the object. The
        // text was read as JSON before it was reported; what is not JSON is null.
        head.resize(head.size() - 5);
        Emit(out, head, terminal);
        if (nlohmann::json::accept(r.answer))
            WriteCompactJson(out, r.answer, terminal);
        else
            out << "null";
        out << '}';
        return;
    }
    if (r.kind != CommandResult::Kind::WhoisAnswer) {
        Emit(out, head, terminal);
        return;
    }
    // The object up to the empty answer's closing quote, the answer's lines each with its
    // line end, then the end of the string and the object.
    head.resize(head.size() - 2);
    Emit(out, head, terminal);
    // One reading for the whole answer, as before: UTF-8 when all of it is, else Latin-1.
    bool utf8 = true;
    WhoisLineReader check(r.answer);
    for (std::string_view line; utf8 && check.Next(line);)
        utf8 = IsUtf8(line);
    WhoisLineReader lines(r.answer);
    for (std::string_view line; lines.Next(line);) {
        WriteJsonStringPart(out, line, utf8, terminal);
        out << "\\n";
    }
    out << "\"}";
}
