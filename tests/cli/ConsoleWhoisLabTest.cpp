// sondrel-cli whois against a hostile fake server in the lab: the memory a large answer of any
// shape costs the console, and what of a server's control characters reaches a terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ProgramOutput.h"
#include "WhoisLab.h"

namespace {

constexpr size_t kMiB = 1024 * 1024;

std::string Repeat(const std::string& text, size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

class ConsoleWhoisLab : public testing::Test {
protected:
    void SetUp() override {
        SONDREL_REQUIRE_LAB();
        network_ = std::make_unique<whoislab::Network>();
        server_ = std::make_unique<LabWhoisServer>(whoislab::kServer);
        server_->SetAfterLineMs(0);
    }

    // Runs `sondrel-cli [--json] whois example.com` with its output thrown away; its peak
    // resident memory in KiB, measured by a small process of its own (a child forked from
    // this large test process would start with all of its memory counted).
    long PeakKiB(bool json) {
        std::string command = std::string(PEAK_RSS_PATH) + " " + SONDREL_CLI_PATH +
                              (json ? " --json" : "") + " whois example.com";
        int status = -1;
        const long peak = PeakResidentKiB(command, status);
        if (peak < 0)
            ADD_FAILURE() << "peak_rss did not report";
        EXPECT_EQ(status, 0);
        return peak;
    }

    // Runs `sondrel-cli whois example.com` with its standard output on a pseudo-terminal
    // (or a pipe); everything it wrote there.
    std::string OutputOn(bool terminal) {
        return ProgramOutput({SONDREL_CLI_PATH, "whois", "example.com"}, terminal, 10000);
    }

    std::unique_ptr<whoislab::Network> network_;
    std::unique_ptr<LabWhoisServer> server_;
};

// Whatever the shape of a 16 MiB answer, the console holds it in at most about three times
// its size beside what a small answer costs, in text and in JSON.
TEST_F(ConsoleWhoisLab, AnAnswerOfAnyShapeCostsAtMostThreeTimesItsSize) {
    server_->Script({"Domain Name: EXAMPLE.COM\r\n"});
    const long base[2] = {PeakKiB(false), PeakKiB(true)};
    const size_t size = WhoisMaxAnswerBytes;
    const struct {
        const char* shape;
        std::string answer;
    } cases[] = {
        {"line ends", "a" + std::string(size - 1, '\n')},
        {"one endless line", std::string(size, 'x')},
        {"CR LF pairs", "a" + Repeat("\r\n", (size - 1) / 2)},
        {"NUL bytes", "a\n" + std::string(size - 2, '\0')},
    };
    for (const auto& c : cases) {
        server_->Script({c.answer});
        for (const bool json : {false, true}) {
            const long grown = PeakKiB(json) - base[json];
            std::printf("%s%s: %.1f MiB more than a small answer, for %.1f MiB\n", c.shape,
                        json ? " (JSON)" : "", double(grown) / 1024,
                        double(c.answer.size()) / kMiB);
            EXPECT_LE(size_t(grown) * 1024, 3 * c.answer.size() + 8 * kMiB)
                << c.shape << (json ? " (JSON)" : "");
        }
    }
}

// A server's terminal controls (a window title, clearing the screen, a clipboard write) are
// shown as visible text on a terminal; a pipe gets the bytes as they came.
TEST_F(ConsoleWhoisLab, ControlSequencesAreVisibleOnATerminalAndUnchangedInAPipe) {
    const std::string hostile = "\x1b]0;owned\x07\x1b[2J\x1b]52;c;SGVsbG8=\x1b\\\xc2\x9b"
                                "1m";
    server_->Script({"Domain Name: EXAMPLE.COM\r\n" + hostile + "\r\n"});
    const std::string shown = OutputOn(true);
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << "an escape reached the terminal";
    EXPECT_EQ(shown.find('\x07'), std::string::npos);
    EXPECT_NE(shown.find("^[]0;owned^G^[[2J^[]52;c;SGVsbG8=^[\\M-^[1m"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("Domain Name: EXAMPLE.COM"), std::string::npos);

    const std::string piped = OutputOn(false);
    EXPECT_NE(piped.find(hostile + "\n"), std::string::npos) << "the bytes changed in a pipe";
}

} // namespace
