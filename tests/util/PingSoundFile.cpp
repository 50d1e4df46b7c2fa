// The committed ping sound must be what the generator in resources/tools writes, and its
// header must describe 8-bit mono PCM at 11025 samples/s with 19674 bytes of samples.

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Declared so posix_spawn passes the test's environment to the generator.
extern char** environ;

namespace {
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// The bytes are promoted to int before the shift and OR, then narrowed back to 16 bits.
uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}

// Four bytes as text, for the RIFF chunk identifiers.
std::string Tag(const std::vector<uint8_t>& b, size_t at) {
    return std::string(b.begin() + long(at), b.begin() + long(at) + 4);
}

// Runs the generator without a shell; returns its exit status or -1.
int RunGenerator(const std::string& output) {
    std::string tool = PINGSND_TOOL;
    char* argv[] = {tool.data(), const_cast<char*>(output.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST(PingSoundFile, GeneratorWritesTheCommittedFile) {
    // The process id in the name keeps parallel runs apart; the file is removed right after
    // reading, before any check can end the test.
    const std::string output = testing::TempDir() + "PINGSND-" + std::to_string(getpid()) + ".wav";
    ASSERT_EQ(RunGenerator(output), 0);
    const auto generated = ReadAll(output);
    unlink(output.c_str());
    const auto committed = ReadAll(PINGSND_WAV);
    ASSERT_FALSE(committed.empty());
    EXPECT_EQ(generated.size(), committed.size());
    EXPECT_TRUE(generated == committed) << "run the regenerate_pingsnd target and commit";
}

TEST(PingSoundFile, HeaderDescribesEightBitMonoPcm) {
    const auto b = ReadAll(PINGSND_WAV);
    // The canonical 44-byte header comes first, then 19674 bytes of samples.
    ASSERT_EQ(b.size(), 44u + 19674u);
    EXPECT_EQ(Tag(b, 0), "RIFF");
    // The RIFF size leaves out its own 8 bytes of tag and size.
    EXPECT_EQ(U32(b, 4), b.size() - 8);
    EXPECT_EQ(Tag(b, 8), "WAVE");
    EXPECT_EQ(Tag(b, 12), "fmt ");
    EXPECT_EQ(U32(b, 16), 16u);
    EXPECT_EQ(U16(b, 20), 1u); // PCM
    EXPECT_EQ(U16(b, 22), 1u); // channels
    EXPECT_EQ(U32(b, 24), 11025u);
    // 11025 samples/s × 1 channel × 1 byte gives 11025 bytes/s and a block align of 1.
    EXPECT_EQ(U32(b, 28), 11025u); // bytes per second
    EXPECT_EQ(U16(b, 32), 1u);     // block align
    EXPECT_EQ(U16(b, 34), 8u);
    EXPECT_EQ(Tag(b, 36), "data");
    EXPECT_EQ(U32(b, 40), 19674u);
}

TEST(PingSoundFile, SamplesAreAnUnclippedToneEndingInSilence) {
    const auto b = ReadAll(PINGSND_WAV);
    ASSERT_EQ(b.size(), 44u + 19674u);
    const std::vector<uint8_t> samples(b.begin() + 44, b.end());
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    // 8-bit PCM is unsigned with 128 as silence, so samples at 0 or 255 would mean clipping.
    EXPECT_GT(*low, 0);
    EXPECT_LT(*high, 255);
    EXPECT_GT(*high - *low, 100) << "audible, not near silence";
    EXPECT_EQ(samples.front(), 128);
    // The last 500 samples are about 45 ms at 11025 samples/s.
    EXPECT_TRUE(std::all_of(samples.end() - 500, samples.end(), [](uint8_t s) { return s == 128; }))
        << "the last samples are silence, so the sound ends without a click";
}
} // namespace
