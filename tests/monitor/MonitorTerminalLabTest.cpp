// What `monitor` and `history` show a terminal (a pseudo-terminal here) of a host name that
// carries an escape sequence, a C1 control and a right-to-left override: the controls made
// visible, never sent as they are; a pipe still gets the name's own bytes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "Lab.h"
#include "LabPeer.h"
#include "ProgramOutput.h"

namespace {

constexpr const char* kAnswering = "198.51.100.20";

TEST(MonitorTerminalLab, ControlAndBidiCharactersInANameAreShownNotRun) {
    SONDREL_REQUIRE_LAB();
    LabPeer peer;
    peer.Echo(kAnswering);
    // No ';' in it: a typed host list splits there.
    const std::string name = "evil\x1b[2Jowned\x07\xc2\x9b"
                             "2J\xe2\x80\xae"
                             "bal.lab";
    lab::WriteHosts("127.0.0.1\tlocalhost\n" + std::string(kAnswering) + "\t" + name + "\n");
    const auto dir =
        std::filesystem::temp_directory_path() / ("sondrel-terminal-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string db = (dir / "monitor.db").string();

    const std::string monitor = ProgramOutput(
        {SONDREL_CLI_PATH, "monitor", name, "--count", "3", "--interval", "0.1", "--db", db}, true);
    const std::string history =
        ProgramOutput({SONDREL_CLI_PATH, "history", name, "--since", "1h", "--db", db}, true);
    const std::string json = ProgramOutput(
        {SONDREL_CLI_PATH, "monitor", name, "--count", "1", "--json", "--db", db}, true);
    const std::string piped = ProgramOutput(
        {SONDREL_CLI_PATH, "monitor", name, "--count", "1", "--json", "--db", db}, false);
    std::filesystem::remove_all(dir);

    EXPECT_NE(monitor.find("round 3:"), std::string::npos) << monitor;
    const std::string shown = "evil^[[2Jowned^GM-^[2J<U+202E>bal.lab";
    for (const auto& [what, text] : {std::pair{"monitor", monitor}, {"history", history}}) {
        EXPECT_NE(text.find(shown), std::string::npos) << what << ": " << text;
        EXPECT_EQ(text.find('\x1b'), std::string::npos) << what << ": " << text;
        EXPECT_EQ(text.find('\x07'), std::string::npos) << what;
        EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos) << what;
        EXPECT_EQ(text.find("\xe2\x80\xae"), std::string::npos) << what;
    }
    // JSON keeps its meaning: the same characters as escapes a reader turns back.
    EXPECT_NE(json.find(R"("host":"evil\u001b[2Jowned\u0007\u009b2J\u202ebal.lab")"),
              std::string::npos)
        << json;
    EXPECT_NE(piped.find("\xe2\x80\xae"), std::string::npos) << piped;
}

} // namespace
