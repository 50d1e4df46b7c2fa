// libFuzzer target for the WHOIS answer splitter. Input: the bytes a server sent. A finding is
// any crash, any line holding CR, LF or NUL, and any split that does not give back the bytes
// before the first NUL with its line ends made uniform; the removal of leading empty lines
// must leave exactly the lines from the first non-empty one on, and the reader must give the
// same lines one after another.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "WhoisAnswer.h"

namespace {

void Require(bool condition) {
    if (!condition)
        __builtin_trap();
}

// The text up to its first NUL, each CR LF, lone CR and lone LF made one LF.
std::string UniformLineEnds(const std::string& answer) {
    std::string out;
    for (size_t i = 0; i < answer.size() && answer[i] != '\0'; ++i) {
        if (answer[i] == '\r') {
            out += '\n';
            if (i + 1 < answer.size() && answer[i + 1] == '\n')
                ++i;
        } else {
            out += answer[i];
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string answer(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> lines = SplitWhoisAnswer(answer);

    std::string joined;
    for (const auto& line : lines) {
        Require(line.find_first_of(std::string("\r\n\0", 3)) == std::string::npos);
        joined += line;
        joined += '\n';
    }
    const std::string expected = UniformLineEnds(answer);
    // The last line may lack its line end; every other one has one.
    if (!expected.empty() && expected.back() != '\n')
        joined.pop_back();
    Require(joined == expected);

    const std::vector<std::string_view> all = lines;
    RemoveLeadingEmptyLines(lines);
    size_t firstFull = 0;
    while (firstFull < all.size() && all[firstFull].empty())
        ++firstFull;
    Require(lines == std::vector<std::string_view>(all.begin() + long(firstFull), all.end()));

    // The reader the command uses gives the same lines, one after another, and counts them.
    WhoisLineReader reader(answer);
    reader.SkipEmptyLines();
    Require(reader.Remaining() == lines.size());
    size_t i = 0;
    for (std::string_view line; reader.Next(line); ++i)
        Require(i < lines.size() && line == lines[i]);
    Require(i == lines.size());
    return 0;
}
