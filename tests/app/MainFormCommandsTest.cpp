// The Options, File, Results, Tools and Help commands of the main window, headless.
#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "InputQuery.h"
#include "LineMemo.h"
#include "MainFormFixture.h"
#include "ModalWatcher.h"
#include "Settings.h"

namespace fs = std::filesystem;

namespace {

// A fresh working directory for one test, left again at its end.
class ScratchFolder {
public:
    ScratchFolder() {
        path_ = fs::temp_directory_path() /
                ("sondrel-commands-" + std::to_string(::getpid()) + "-" + std::to_string(++made_));
        fs::remove_all(path_);
        fs::create_directories(path_);
        previous_ = fs::current_path();
        fs::current_path(path_);
    }
    ~ScratchFolder() {
        fs::current_path(previous_);
        fs::remove_all(path_);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_, previous_;
    static inline int made_ = 0;
};

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class MainFormCommands : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        InputQueryAnswers::Clear();
    }
    void TearDown() override {
        InputQueryAnswers::Clear();
        MainFormTest::TearDown();
    }
    // Saves through the menu item, typing `name` into the dialog.
    void SaveAs(const QString& name) {
        Modals.AnswerSave(name);
        Form->Saveas1->trigger();
    }

    ScratchFolder Folder;
    ModalWatcher Modals;
};

// The dialogs through the menu: the conversion error reaches the default error report, an
// accepted value reaches the client (host) or only the run state (scan).
TEST_F(MainFormCommands, TimeoutDialogsFromTheMenu) {
    InputQueryAnswers::Push(QString());
    InputQueryAnswers::Push(QStringLiteral("250"));
    InputQueryAnswers::Push(QStringLiteral("2147483648"));
    InputQueryAnswers::Push(QStringLiteral("1000"));

    Form->HostPingTimeout1->trigger();
    EXPECT_EQ(Form->RunState.ping.hostPingTimeout, 5000);
    EXPECT_EQ(Form->ICMP->ReceiveTimeout, 4000); // offline start: the layout's value
    ASSERT_EQ(Modals.Boxes.size(), 1u);
    EXPECT_EQ(Modals.Boxes[0].title, QStringLiteral("Sondrel"));
    EXPECT_EQ(Modals.Boxes[0].text, QStringLiteral("'' is not a valid integer value."));
    EXPECT_EQ(Modals.Boxes[0].icon, QMessageBox::Critical);

    Form->HostPingTimeout1->trigger();
    EXPECT_EQ(Form->RunState.ping.hostPingTimeout, 250);
    EXPECT_EQ(Form->ICMP->ReceiveTimeout, 250);

    Form->RangePingTimeout1->trigger();
    EXPECT_EQ(Form->RunState.ping.scanPingTimeout, 300);
    ASSERT_EQ(Modals.Boxes.size(), 2u);
    EXPECT_EQ(Modals.Boxes[1].text, QStringLiteral("'2147483648' is not a valid integer value."));

    Form->RangePingTimeout1->trigger();
    EXPECT_EQ(Form->RunState.ping.scanPingTimeout, 1000);
    EXPECT_EQ(Form->ICMP->ReceiveTimeout, 250);

    const auto& asked = InputQueryAnswers::Asked();
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[0].Caption, QStringLiteral("Host Ping Timeout"));
    EXPECT_EQ(asked[0].Prompt,
              QStringLiteral("Enter new timeout in milliseconds (1000 = 1 Second)"));
    EXPECT_EQ(asked[1].Value, QStringLiteral("5000"));
    EXPECT_EQ(asked[2].Caption, QStringLiteral("Scan Ping Timeout"));
    EXPECT_EQ(asked[3].Value, QStringLiteral("300"));
    EXPECT_EQ(Modals.Unexpected, 0);
}

// The marker lives in the working directory of each moment; only a regular file counts and
// nothing is ever written through another kind of name.
TEST_F(MainFormCommands, SoundSwitchKeepsTheMarkerInTheWorkingDirectory) {
    QAction* sound = Form->UseSoundEffects;
    const fs::path marker = Folder.Path() / "Ping.gid";
    EXPECT_FALSE(sound->isChecked()); // offline start

    sound->trigger(); // on: a missing marker is no error
    EXPECT_TRUE(sound->isChecked());
    EXPECT_FALSE(fs::exists(marker));

    sound->trigger(); // off
    EXPECT_FALSE(sound->isChecked());
    ASSERT_TRUE(fs::is_regular_file(marker));
    EXPECT_EQ(fs::file_size(marker), 0u);
    sound->trigger(); // on
    EXPECT_FALSE(fs::exists(fs::symlink_status(marker)));

    // A symbolic link of that name into a writable folder: nothing is created through it.
    const fs::path elsewhere = Folder.Path() / "elsewhere";
    fs::create_directory(elsewhere);
    fs::create_symlink(elsewhere / "target", marker);
    sound->trigger();
    EXPECT_FALSE(sound->isChecked());
    EXPECT_FALSE(fs::exists(elsewhere / "target"));
    EXPECT_TRUE(fs::is_symlink(marker));
    fs::remove(marker);

    // A directory of that name is no marker, cannot become one and is not removed.
    fs::create_directory(marker);
    sound->trigger(); // on
    sound->trigger(); // off: creation fails silently
    sound->trigger(); // on: deletion fails silently
    EXPECT_TRUE(fs::is_directory(marker));
    EXPECT_TRUE(fs::is_empty(marker));

    // The working directory changes during the run: later changes go to the new one.
    const fs::path moved = Folder.Path() / "moved";
    fs::create_directory(moved);
    fs::current_path(moved);
    sound->trigger(); // off
    EXPECT_TRUE(fs::is_regular_file(moved / "Ping.gid"));
    fs::current_path(Folder.Path());
    EXPECT_TRUE(fs::is_directory(marker));
    EXPECT_EQ(Modals.Boxes.size(), 0u);
}

TEST_F(MainFormCommands, SaveDialogProposesSondrelTxtHereAndReplacesWithoutAsking) {
    QString title, name, suffix;
    QStringList filters;
    QDir directory;
    bool save = false, anyFile = false, noQuestion = false;
    Modals.AnswerSave(QStringLiteral("first"), [&](QFileDialog& dialog) {
        title = dialog.windowTitle();
        directory = dialog.directory();
        name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        filters = dialog.nameFilters();
        suffix = dialog.defaultSuffix();
        save = dialog.acceptMode() == QFileDialog::AcceptSave;
        anyFile = dialog.fileMode() == QFileDialog::AnyFile;
        noQuestion = dialog.testOption(QFileDialog::DontConfirmOverwrite);
    });
    Form->AppendLine("one");
    Form->Saveas1->trigger();
    ASSERT_EQ(Modals.SaveDialogs, 1);
    EXPECT_EQ(title, QStringLiteral("Save ping results as"));
    EXPECT_EQ(directory.canonicalPath(), QDir::current().canonicalPath());
    EXPECT_EQ(name, QStringLiteral("Sondrel.txt"));
    EXPECT_EQ(filters, QStringList{QStringLiteral("Text Document [*.txt] (*.txt)")});
    EXPECT_EQ(suffix, QStringLiteral("txt"));
    EXPECT_TRUE(save && anyFile && noQuestion);
    // A name typed without an extension gets ".txt".
    EXPECT_EQ(ReadBytes(Folder.Path() / "first.txt"), "one\r\n");

    // Into another folder: the next dialog proposes that file there; the working directory
    // stays where it was.
    fs::create_directory(Folder.Path() / "sub");
    SaveAs(QString::fromStdString((Folder.Path() / "sub" / "other.txt").string()));
    EXPECT_EQ(fs::current_path(), Folder.Path());
    Form->AppendLine("two");
    Modals.AnswerSave(QStringLiteral("other.txt"), [&](QFileDialog& dialog) {
        directory = dialog.directory();
        name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
    });
    Form->Saveas1->trigger();
    EXPECT_EQ(directory.canonicalPath(),
              QString::fromStdString(fs::canonical(Folder.Path() / "sub").string()));
    EXPECT_EQ(name, QStringLiteral("other.txt"));
    // Replaced without a question.
    EXPECT_EQ(ReadBytes(Folder.Path() / "sub" / "other.txt"), "one\r\ntwo\r\n");

    // Cancel writes nothing.
    Modals.AnswerSave(QString());
    Form->Saveas1->trigger();
    EXPECT_EQ(Modals.SaveDialogs, 4);
    EXPECT_EQ(Modals.Boxes.size(), 0u);
    EXPECT_EQ(Modals.Unexpected, 0);
}

TEST_F(MainFormCommands, SaveWritesEveryLineWithCrLfInUtf8AndNothingElse) {
    SaveAs(QStringLiteral("empty.txt"));
    ASSERT_TRUE(fs::exists(Folder.Path() / "empty.txt"));
    EXPECT_EQ(ReadBytes(Folder.Path() / "empty.txt"), "");

    Form->AppendLine("");
    Form->AppendLine("Pinging 198.51.100.7 with 32 bytes of data:");
    Form->AppendLine("Gr\xc3\xbc\xc3\x9f"
                     "e");
    Form->AppendLine("caf\xe9"); // shown as Latin-1, saved as UTF-8
    Form->AppendLine("");
    SaveAs(QStringLiteral("lines.txt"));
    EXPECT_EQ(ReadBytes(Folder.Path() / "lines.txt"),
              "\r\nPinging 198.51.100.7 with 32 bytes of data:\r\nGr\xc3\xbc\xc3\x9f"
              "e\r\ncaf\xc3\xa9\r\n\r\n");
    EXPECT_EQ(Form->ResultsMemo->LineCount(), 5);

    // A pane holding one empty line saves one line end.
    Form->Clear1->trigger();
    Form->AppendLine("");
    SaveAs(QStringLiteral("one-empty.txt"));
    EXPECT_EQ(ReadBytes(Folder.Path() / "one-empty.txt"), "\r\n");
}

// A symbolic link is written through, as editors do; it stays a link. A replaced file keeps
// its permissions, and no temporary file is left beside it.
TEST_F(MainFormCommands, SaveThroughALinkKeepsTheLinkAndThePermissions) {
    const fs::path real = Folder.Path() / "real.txt";
    WriteBytes(real, "old contents\r\n");
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("real.txt", Folder.Path() / "link.txt");
    Form->AppendLine("new");
    SaveAs(QStringLiteral("link.txt"));
    EXPECT_TRUE(fs::is_symlink(Folder.Path() / "link.txt"));
    EXPECT_EQ(ReadBytes(real), "new\r\n");
    EXPECT_EQ(fs::status(real).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(Folder.Path()))
        ++entries;
    EXPECT_EQ(entries, 2);
}

// What cannot be created is reported by the default error report with the chosen name; the
// pane and an existing file stay as they were.
TEST_F(MainFormCommands, SaveThatCannotCreateTheFileReportsIt) {
    Form->AppendLine("kept");
    ASSERT_EQ(::mkfifo((Folder.Path() / "taken.txt").c_str(), 0600), 0);
    const struct {
        QString name;
    } cases[] = {{QString::fromStdString((Folder.Path() / "missing" / "x.txt").string())},
                 {QString::fromStdString((Folder.Path() / "taken.txt").string())}};
    for (const auto& c : cases) {
        Modals.Boxes.clear();
        Form->SaveDialog.FileName = c.name;
        Modals.AnswerSave(c.name);
        Form->Saveas1->trigger();
        ASSERT_EQ(Modals.Boxes.size(), 1u) << c.name.toStdString();
        EXPECT_EQ(Modals.Boxes[0].title, QStringLiteral("Sondrel"));
        EXPECT_EQ(Modals.Boxes[0].text,
                  QStringLiteral("Cannot create file ") + c.name + QLatin1Char('.'));
        EXPECT_EQ(Form->ResultsMemo->Lines(), QStringList{QStringLiteral("kept")});
    }
    EXPECT_TRUE(fs::is_fifo(Folder.Path() / "taken.txt"));
}

TEST_F(MainFormCommands, CopySelectsEverythingAndPutsPlainTextOnTheClipboard) {
    Form->AppendLine("Pinging 198.51.100.7 with 32 bytes of data:");
    Form->AppendLine("");
    Form->AppendLine("  Reply from 198.51.100.7: bytes=32 time<1ms TTL=64");
    Form->CopytoClipboard1->trigger();
    const QString expected =
        QStringLiteral("Pinging 198.51.100.7 with 32 bytes of data:\n\n"
                       "  Reply from 198.51.100.7: bytes=32 time<1ms TTL=64\n");
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->text(), expected);
    EXPECT_EQ(copied->formats(), QStringList{QStringLiteral("text/plain")});
    const QTextCursor cursor = Form->ResultsMemo->textCursor();
    EXPECT_EQ(cursor.selectionStart(), 0);
    EXPECT_EQ(cursor.selectionEnd(), Form->ResultsMemo->document()->characterCount() - 1);
    EXPECT_EQ(Form->ResultsMemo->LineCount(), 3);
}

TEST_F(MainFormCommands, ClearEmptiesThePaneAndASaveAfterItWritesNothing) {
    Form->AppendLine("line");
    WriteBytes(Folder.Path() / "Sondrel.txt", "previous\r\n");
    Form->Clear1->trigger();
    EXPECT_TRUE(Form->ResultsMemo->Lines().isEmpty());
    SaveAs(QStringLiteral("Sondrel.txt"));
    EXPECT_TRUE(fs::exists(Folder.Path() / "Sondrel.txt"));
    EXPECT_EQ(fs::file_size(Folder.Path() / "Sondrel.txt"), 0u);
}

TEST_F(MainFormCommands, ExitClosesTheWindow) {
    ShowAndSettle();
    Form->Exit1->trigger();
    EXPECT_FALSE(Form->isVisible());
}

// Each opener gets exactly its target; what it answers changes nothing.
TEST_F(MainFormCommands, ToolsAndHelpOpenTheirTargetsThroughTheDesktop) {
    Opener->Answer = false;
    Form->Respawn1->trigger();
    Form->WebBrowser1->trigger();
    Form->VisitSondrelWebsite->trigger();
    using Request = std::pair<QString, QString>;
    EXPECT_EQ(Opener->Requests,
              (std::vector<Request>{
                  {QStringLiteral("StartDetached"), QCoreApplication::applicationFilePath()},
                  {QStringLiteral("OpenUrl"), QStringLiteral("about:blank")},
                  {QStringLiteral("OpenUrl"), QString::fromLatin1(ProductPageUrl)}}));
    EXPECT_EQ(Modals.Boxes.size(), 0u);
    EXPECT_TRUE(Form->ResultsMemo->Lines().isEmpty());
}

} // namespace
