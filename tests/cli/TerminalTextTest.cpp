// What a terminal is shown of a line a server sent.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "TerminalLines.h"
#include "TerminalText.h"

namespace {

TEST(VisibleOnTerminal, ControlCharactersBecomeVisibleTextEverythingElsePasses) {
    const struct {
        std::string line, shown;
    } cases[] = {
        {"Domain Name: EXAMPLE.COM\tok", "Domain Name: EXAMPLE.COM\tok"},
        {"\x1b]0;pwned\x07", "^[]0;pwned^G"},                 // window title (OSC 0)
        {"\x1b[2J\x1b[H", "^[[2J^[[H"},                       // clear the screen
        {"\x1b]52;c;SGVsbG8=\x1b\\", "^[]52;c;SGVsbG8=^[\\"}, // clipboard write (OSC 52)
        {std::string("a\0b\x7f", 4), "a^@b^?"},               // NUL, DEL
        {"caf\xc3\xa9 \xc2\x9b"
         "2J",
         "caf\xc3\xa9 M-^[2J"}, // UTF-8 line: C1 CSI
        {"\xe9t\xe9 \x9b"
         "2J",
         "\xe9t\xe9 M-^[2J"},                               // Latin-1 line: C1 CSI byte
        {"\xe2\x82\xac \xc2\xa0", "\xe2\x82\xac \xc2\xa0"}, // euro sign, no-break space
        // Bidirectional controls and separators (UTF-8 lines only); their neighbours pass.
        {"\xe2\x80\xaegpj.exe \xe2\x80\x8f\xe2\x80\xa8\xe2\x81\xa6\xd8\x9c",
         "<U+202E>gpj.exe <U+200F><U+2028><U+2066><U+061C>"},
        {"\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xaa\xd8\x9d", // ZWJ, U+202F, U+206A, U+061D
         "\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xaa\xd8\x9d"},
        {"\xe2\x80\xae\xff", "\xe2M-^@\xae\xff"}, // not UTF-8: the sequence is cut apart
    };
    for (const auto& c : cases)
        EXPECT_EQ(VisibleOnTerminal(c.line), c.shown) << c.shown;
}

// The writer monitor, history and watch go through: whole lines, text shown as above, JSON
// lines kept JSON; nothing put in front of a pipe.
TEST(TerminalStream, LinesAreShownWholeAndJsonStaysJson) {
    std::ostringstream terminal, pipe;
    {
        TerminalStream shown(terminal, true), raw(pipe, false);
        for (std::ostream* out : {&shown.Get(), &raw.Get()}) {
            *out << "round 1: evil\x1b]0;x\x07"
                 << "\xe2\x80\xae"
                 << ".lab 0.3 ms" << std::endl;
            *out << R"({"host":"evil)"
                 << "\x7f\xc2\x9b\xe2\x80\xae"
                 << R"("})" << '\n';
            *out << "cut \x1b"; // a line not ended: written as it is closed
        }
    }
    EXPECT_EQ(terminal.str(), "round 1: evil^[]0;x^G<U+202E>.lab 0.3 ms\n"
                              R"({"host":"evil\u007f\u009b\u202e"})"
                              "\ncut ^[");
    EXPECT_EQ(pipe.str(), "round 1: evil\x1b]0;x\x07\xe2\x80\xae.lab 0.3 ms\n"
                          R"({"host":"evil)"
                          "\x7f\xc2\x9b\xe2\x80\xae"
                          R"("})"
                          "\ncut \x1b");
}

} // namespace
