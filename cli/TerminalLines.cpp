/*
 * Writes terminal output one whole line at a time: TerminalLineBuffer gathers characters until a
 * newline, then hands the line to the wrapped streambuf after JsonVisibleOnTerminal or
 * VisibleOnTerminal has escaped it. TerminalStream puts such a buffer in front of a stream, and
 * its member order makes buffer_ outlive filtered_.
 */
#include "TerminalLines.h"

#include <cstdint>

#include "TerminalText.h"

namespace {

void AppendEscape(std::string& out, char32_t code) {
    static const char* const kHex = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kHex[(code >> shift) & 0xF];
}

} // namespace

std::string JsonVisibleOnTerminal(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    for (size_t i = 0; i < json.size();) {
        const auto c = uint8_t(json[i]);
        char32_t code = 0;
        if (c < 0x20 && c != '\t') {
            AppendEscape(out, c);
            ++i;
        } else if (const size_t n = HiddenCharacterAt(json, i, code); n != 0) {
            AppendEscape(out, code);
            i += n;
        } else {
            out += char(c);
            ++i;
        }
    }
    return out;
}

// A line still without its end goes out as it is, with no newline added, before the target is
// synced.
TerminalLineBuffer::~TerminalLineBuffer() {
    if (!line_.empty())
        WriteLine(false);
    target_->pubsync();
}

TerminalLineBuffer::int_type TerminalLineBuffer::overflow(int_type c) {
    // EOF is answered with a non-EOF value, so the stream sees success rather than a failure.
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    if (ch == '\n')
        WriteLine(true);
    else
        line_ += ch;
    return c;
}

std::streamsize TerminalLineBuffer::xsputn(const char* s, std::streamsize n) {
    // Every character goes through overflow, so a block write is cut at newlines like single
    // characters.
    for (std::streamsize i = 0; i < n; ++i)
        overflow(traits_type::to_int_type(s[i]));
    return n;
}

// A flush sends the lines already ended; a line under way waits for its end, so that an
// escape sequence is never cut in two and shown half.
int TerminalLineBuffer::sync() {
    return target_->pubsync();
}

void TerminalLineBuffer::WriteLine(bool end) {
    // Only the first character decides: "{..." is escaped as JSON, "Hop 1..." as plain text.
    const bool json = !line_.empty() && (line_.front() == '{' || line_.front() == '[');
    std::string shown = json ? JsonVisibleOnTerminal(line_) : VisibleOnTerminal(line_);
    if (end)
        shown += '\n';
    target_->sputn(shown.data(), std::streamsize(shown.size()));
    line_.clear();
}

TerminalStream::TerminalStream(std::ostream& stream, bool terminal)
    : stream_(stream), terminal_(terminal), buffer_(stream.rdbuf()), filtered_(&buffer_) {}

// The flush only syncs the target; buffer_'s destructor, which runs after filtered_ is gone,
// writes any unended line.
TerminalStream::~TerminalStream() {
    filtered_.flush();
}
