// The committed pictures must be what the generator in resources/tools writes, and their
// headers must give the stated sizes and formats.

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Declared so posix_spawn hands the test's own environment to the generator.
extern char** environ;

namespace {
using Bytes = std::vector<uint8_t>;

Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Little-endian, as BMP stores its fields; reads b[at] to b[at+3], so callers check the size
// first.
uint32_t U32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// Big-endian, as PNG stores its IHDR fields.
uint32_t BigU32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 |
           uint32_t(b[at + 3]);
}

// Starts the tool with the folder as its only argument and no shell; returns -1 if it could not
// start, could not be waited for or ended by a signal, else its exit status.
int RunGenerator(const std::string& folder) {
    std::string tool = ARTWORK_TOOL;
    char* argv[] = {tool.data(), const_cast<char*>(folder.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Each of these is compared byte for byte against the generator's output.
const char* const kFiles[] = {"splash.bmp", "sondrel-32.png", "sondrel-48.png", "sondrel.svg"};

TEST(ArtworkFiles, GeneratorWritesTheCommittedFiles) {
    // The process id in the name keeps parallel runs apart; mkdir fails if the folder already
    // exists.
    const std::string folder = testing::TempDir() + "artwork-" + std::to_string(getpid());
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(RunGenerator(folder), 0);
    for (const char* name : kFiles) {
        SCOPED_TRACE(name);
        const Bytes generated = ReadAll(folder + "/" + name);
        const Bytes committed = ReadAll(std::string(RESOURCES_DIR) + "/" + name);
        ASSERT_FALSE(committed.empty());
        EXPECT_EQ(generated.size(), committed.size());
        EXPECT_TRUE(generated == committed) << "run the regenerate_artwork target and commit";
    }
    std::filesystem::remove_all(folder);
}

TEST(ArtworkFiles, SplashIsA300PixelSquareWith256Colours) {
    const Bytes b = ReadAll(std::string(RESOURCES_DIR) + "/splash.bmp");
    ASSERT_GE(b.size(), 54u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    // Bytes 2..5 hold the whole file's size.
    EXPECT_EQ(U32(b, 2), b.size());
    EXPECT_EQ(U32(b, 18), 300u);                 // width
    EXPECT_EQ(U32(b, 22), 300u);                 // height, rows bottom-up
    EXPECT_EQ(b[28], 8);                         // bits per pixel
    EXPECT_EQ(U32(b, 30), 0u);                   // uncompressed
    EXPECT_EQ(U32(b, 46), 256u);                 // palette entries
    // A 14-byte file header, a 40-byte info header and 256 four-byte palette entries put the
    // pixels at byte 1078.
    EXPECT_EQ(U32(b, 10), 14u + 40u + 256u * 4); // pixels after the palette
    // A 300-byte row is already a multiple of 4, so rows carry no padding: 1078 + 90000 = 91078
    // bytes.
    EXPECT_EQ(b.size(), U32(b, 10) + 300u * 300u);
}

TEST(ArtworkFiles, IconsAreRgbaPngsOfTheirSize) {
    for (const uint32_t size : {32u, 48u}) {
        SCOPED_TRACE(size);
        const Bytes b =
            ReadAll(std::string(RESOURCES_DIR) + "/sondrel-" + std::to_string(size) + ".png");
        // 33 bytes cover the 8-byte signature plus the first chunk: length, "IHDR", 13 bytes of
        // data and a CRC.
        ASSERT_GE(b.size(), 33u);
        EXPECT_EQ(Bytes(b.begin(), b.begin() + 8),
                  (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
        EXPECT_EQ(std::string(b.begin() + 12, b.begin() + 16), "IHDR");
        EXPECT_EQ(BigU32(b, 16), size);
        EXPECT_EQ(BigU32(b, 20), size);
        EXPECT_EQ(b[24], 8); // bits per channel
        EXPECT_EQ(b[25], 6); // RGBA
    }
}
} // namespace
