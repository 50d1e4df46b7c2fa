// Save as against other local users: a link planted in a shared sticky folder, and a folder
// the user may not write holding a file the user may. Each save runs in a child process that
// has become the user; root (the lab) sets the scene.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Exception.h"
#include "FileReplace.h"
#include "Lab.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kUser = 4242;     // the one who saves
constexpr uid_t kStranger = 5151; // another local user

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFile(const fs::path& path, const std::string& bytes, uid_t owner, mode_t mode) {
    std::ofstream(path, std::ios::binary) << bytes;
    ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// The save as `kUser`: "" when it succeeded, else the error's message.
std::string SaveAsUser(const fs::path& name, const std::string& bytes) {
    int pipe[2];
    if (::pipe(pipe) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        std::string outcome;
        if (::setresgid(kUser, kUser, kUser) != 0 || ::setresuid(kUser, kUser, kUser) != 0) {
            outcome = "cannot become the user";
        } else {
            try {
                SaveFileReplacing(name.string(), bytes);
            } catch (const std::exception& e) {
                outcome = e.what();
            }
        }
        (void)!::write(pipe[1], outcome.data(), outcome.size());
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string outcome;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        outcome.append(buffer, size_t(n));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return outcome;
}

class SaveLab : public testing::Test {
protected:
    void SetUp() override {
        SONDREL_REQUIRE_LAB();
        root_ = fs::temp_directory_path() / ("sondrel-save-" + std::to_string(::getpid()));
        fs::create_directories(root_);
        ::chmod(root_.c_str(), 0755);
        home_ = root_ / "home";
        fs::create_directory(home_);
        ASSERT_EQ(::chown(home_.c_str(), kUser, kUser), 0);
        shared_ = root_ / "shared";
        fs::create_directory(shared_);
        ASSERT_EQ(::chmod(shared_.c_str(), 01777), 0); // as /tmp
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    fs::path root_, home_, shared_;
};

// Another user's link in the shared folder is never followed; the user's own link is.
TEST_F(SaveLab, ALinkPlantedInASharedStickyFolderIsNotFollowed) {
    const struct {
        uid_t linkOwner;
        bool followed;
    } cases[] = {{kStranger, false}, {kUser, true}};
    for (const auto& c : cases) {
        const fs::path victim = home_ / "private.txt";
        WriteFile(victim, "secret\n", kUser, 0600);
        const fs::path link = shared_ / "results.txt";
        fs::remove(link);
        fs::create_symlink(victim, link);
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);

        const std::string outcome = SaveAsUser(link, "pane\r\n");
        if (c.followed) {
            EXPECT_EQ(outcome, "") << c.linkOwner;
            EXPECT_EQ(ReadBytes(victim), "pane\r\n");
        } else {
            EXPECT_EQ(outcome, "Cannot create file " + link.string());
            EXPECT_EQ(ReadBytes(victim), "secret\n") << "the planted link was written through";
        }
        EXPECT_TRUE(fs::is_symlink(link));
    }
}

// A folder the user may not write, holding a file the user may: the file is written in
// place, with nothing else left in the folder; a read-only file there still cannot be saved.
TEST_F(SaveLab, AWritableFileInAReadOnlyFolderIsWrittenInPlace) {
    const fs::path folder = home_ / "readonly";
    fs::create_directory(folder);
    const fs::path file = folder / "Sondrel.txt";
    WriteFile(file, "old results, longer than the new ones\r\n", kUser, 0640);
    const fs::path locked = folder / "locked.txt";
    WriteFile(locked, "kept\r\n", kUser, 0440);
    ASSERT_EQ(::chown(folder.c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);

    EXPECT_EQ(SaveAsUser(file, "new\r\n"), "");
    EXPECT_EQ(ReadBytes(file), "new\r\n");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(SaveAsUser(locked, "new\r\n"), "Cannot create file " + locked.string());
    EXPECT_EQ(ReadBytes(locked), "kept\r\n");
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++entries;
    EXPECT_EQ(entries, 2);
}

} // namespace
