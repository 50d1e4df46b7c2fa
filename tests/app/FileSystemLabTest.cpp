// The marker file and Save as against file systems that refuse: a read-only folder and a
// full one (small tmpfs mounts in the lab's own mount namespace; root may write anything
// else).
#include <QAction>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Lab.h"
#include "LineMemo.h"
#include "MainFormFixture.h"
#include "ModalWatcher.h"

namespace fs = std::filesystem;

namespace {

// A tmpfs of the given options mounted on a fresh folder, which becomes the working directory.
class MountedFolder {
public:
    MountedFolder(const std::string& tag, unsigned long flags, const std::string& options) {
        path_ = fs::temp_directory_path() / ("sondrel-" + tag + "-" + std::to_string(::getpid()));
        fs::create_directories(path_);
        mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", flags, options.c_str()) == 0;
        previous_ = fs::current_path();
        fs::current_path(path_);
    }
    ~MountedFolder() {
        fs::current_path(previous_);
        if (mounted_)
            ::umount2(path_.c_str(), MNT_DETACH);
        fs::remove_all(path_);
    }
    bool Mounted() const { return mounted_; }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_, previous_;
    bool mounted_ = false;
};

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class FileSystemLab : public MainFormTest {
protected:
    void SetUp() override {
        SONDREL_REQUIRE_LAB();
        MainFormTest::SetUp();
    }
    ModalWatcher Modals;
};

TEST_F(FileSystemLab, ReadOnlyFolderTakesNoMarkerAndNoSave) {
    MountedFolder folder("readonly", MS_RDONLY, "size=64k");
    ASSERT_TRUE(folder.Mounted());

    Form->UseSoundEffects->trigger(); // on
    Form->UseSoundEffects->trigger(); // off: the marker cannot be made, and nobody is told
    EXPECT_FALSE(Form->UseSoundEffects->isChecked());
    EXPECT_FALSE(fs::exists(folder.Path() / "Ping.gid"));

    Form->AppendLine("kept");
    const QString name = QString::fromStdString((folder.Path() / "Sondrel.txt").string());
    Modals.AnswerSave(QStringLiteral("Sondrel.txt"));
    Form->Saveas1->trigger();
    ASSERT_EQ(Modals.Boxes.size(), 1u);
    EXPECT_EQ(Modals.Boxes[0].title, QStringLiteral("Sondrel"));
    EXPECT_EQ(Modals.Boxes[0].text, QStringLiteral("Cannot create file ") + name + '.');
    EXPECT_EQ(Modals.Boxes[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(fs::is_empty(folder.Path()));
    EXPECT_EQ(Form->ResultsMemo->Lines(), QStringList{QStringLiteral("kept")});
}

// The file system fills up part-way through the new content: the old file is as it was
// and no partial file is left.
TEST_F(FileSystemLab, FailedWriteLeavesTheOldFileIntact) {
    MountedFolder folder("full", 0, "size=256k");
    ASSERT_TRUE(folder.Mounted());
    const fs::path saved = folder.Path() / "Sondrel.txt";
    std::ofstream(saved, std::ios::binary) << "old results\r\n";
    {
        // Fill the rest, then free a little, so that the save starts and runs out.
        std::ofstream filler(folder.Path() / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
    }
    fs::resize_file(folder.Path() / "filler", fs::file_size(folder.Path() / "filler") - 8192);

    for (int i = 0; i < 2000; ++i)
        Form->AppendLine("  Reply from 198.51.100.7: bytes=32 time<1ms TTL=64");
    Modals.AnswerSave(QStringLiteral("Sondrel.txt"));
    Form->Saveas1->trigger();
    ASSERT_EQ(Modals.Boxes.size(), 1u);
    EXPECT_EQ(Modals.Boxes[0].text, QStringLiteral("Stream write error."));
    EXPECT_EQ(ReadBytes(saved), "old results\r\n");
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.Path()))
        ++entries;
    EXPECT_EQ(entries, 2); // the old file and the filler: no temporary file left
    EXPECT_EQ(Form->ResultsMemo->LineCount(), 2000);
}

} // namespace
