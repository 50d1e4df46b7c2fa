// Error report, input query, save dialog settings and the marker file test.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "ApplicationTitle.h"
#include "ErrorReport.h"
#include "InputQuery.h"
#include "MarkerFile.h"
#include "SaveDialog.h"

namespace {

// Holds what CloseNextBox read from a box. seen stays false until a box has been read, so the test
// can ASSERT on it before trusting the other fields.
struct ShownBox {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool seen = false;
};

// Reads and closes the next modal message box once it is up.
void CloseNextBox(ShownBox& shown) {
    // A zero timer fires only once an event loop runs, which here is the modal box's own loop. So
    // the call must be queued before the code that shows the box. If no modal widget is up yet, it
    // queues itself again and keeps polling.
    QTimer::singleShot(0, [&shown] {
        // The active modal widget may be some other dialog. qobject_cast gives null then, which is
        // handled like no box at all.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            CloseNextBox(shown);
            return;
        }
        // The fields are copied before accept, because accept closes the box.
        shown = {box->windowTitle(), box->text(), box->icon(), true};
        // accept ends the box's modal loop, which lets the call that showed it return.
        box->accept();
    });
}

// A full stop is added only when the text does not already end in one. So the two-line text ending
// "found." stays as it is, and an empty text becomes ".".
TEST(ErrorReport, AddsAFullStopUnlessThereIsOne) {
    EXPECT_EQ(ErrorReportText("'' is not a valid integer value"),
              "'' is not a valid integer value.");
    EXPECT_EQ(ErrorReportText("Socket Error # 11001\r\nHost not found."),
              "Socket Error # 11001\r\nHost not found.");
    EXPECT_EQ(ErrorReportText(""), ".");
}

// The closer is queued first, because the report box is modal and would otherwise block Guarded.
// Guarded returns false when its callable throws. The box carries the application title, the
// ErrorReportText form of the message and a critical icon.
TEST(ErrorReport, EscapingExceptionShowsTheReportAndGoesNoFurther) {
    SetApplicationTitle(QStringLiteral("Sondrel"));
    ShownBox shown;
    CloseNextBox(shown);
    const bool completed = Guarded([] { throw std::runtime_error("Cannot create file x.txt"); });
    EXPECT_FALSE(completed);
    ASSERT_TRUE(shown.seen);
    EXPECT_EQ(shown.title, QStringLiteral("Sondrel"));
    EXPECT_EQ(shown.text, QStringLiteral("Cannot create file x.txt."));
    EXPECT_EQ(shown.icon, QMessageBox::Critical);

    // No closer is queued here, so this part relies on Guarded showing no box when nothing throws.
    // It returns true and runs the callable exactly once.
    int runs = 0;
    EXPECT_TRUE(Guarded([&] { ++runs; }));
    EXPECT_EQ(runs, 1);
}

// Each "name|patterns" pair becomes "name (patterns)", with ';' between patterns turned into
// spaces. Brackets inside the name are left alone.
TEST(SaveDialog, FilterPairsBecomeQtNameFilters) {
    TSaveDialog dialog;
    dialog.Filter = QStringLiteral("Text Document [*.txt]|*.txt");
    EXPECT_EQ(dialog.NameFilters(), QStringList{QStringLiteral("Text Document [*.txt] (*.txt)")});
    dialog.Filter = QStringLiteral("Text|*.txt;*.log|All|*.*");
    EXPECT_EQ(dialog.NameFilters(),
              (QStringList{QStringLiteral("Text (*.txt *.log)"), QStringLiteral("All (*.*)")}));
}

// The process id in the folder name keeps parallel runs apart. Three cases are tested: a missing
// name, a folder under the name (both false) and an empty regular file (true).
TEST(MarkerFile, OnlyARegularFileCounts) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("sondrel-marker-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string name = (dir / "Ping.gid").string();
    EXPECT_FALSE(MarkerFilePresent(name));
    std::filesystem::create_directory(name);
    EXPECT_FALSE(MarkerFilePresent(name));
    std::filesystem::remove(name);
    // The temporary stream creates the empty file and closes it at the end of the statement.
    std::ofstream(name).close();
    EXPECT_TRUE(MarkerFilePresent(name));
    std::filesystem::remove_all(dir);
}

// Created empty only where the name is free; never written through a link of that name.
TEST(MarkerFile, CreatedOnlyWhereTheNameIsFreeAndDeletedQuietly) {
    namespace fs = std::filesystem;
    // Leftovers from an earlier run with the same id are removed first, so create_symlink below
    // cannot fail on an existing name.
    const auto dir = fs::temp_directory_path() / ("sondrel-mark-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string name = (dir / "Ping.gid").string();

    CreateMarkerFile(name);
    EXPECT_TRUE(MarkerFilePresent(name));
    EXPECT_EQ(fs::file_size(name), 0u);
    DeleteMarkerFile(name);
    EXPECT_FALSE(fs::exists(name));
    DeleteMarkerFile(name); // already gone: nothing happens

    // The link dangles. Creating the marker must not follow it, so the target must still be absent
    // afterwards.
    const std::string target = (dir / "elsewhere").string();
    fs::create_symlink(target, name);
    CreateMarkerFile(name);
    EXPECT_FALSE(fs::exists(target));
    fs::remove(name);

    // A folder in the way leaves no regular file of that name behind.
    fs::create_directory(name);
    CreateMarkerFile(name);
    EXPECT_FALSE(MarkerFilePresent(name));
    fs::remove_all(dir);
}

} // namespace

// The real dialog: caption, prompt, preselected text, the length limit, OK and Cancel.
TEST(InputQueryDialog, AsksWithPreselectedTextAndKeepsTheValueOnCancel) {
    // With no answers queued, InputQuery shows the real dialog instead of taking a stored answer.
    InputQueryAnswers::Clear();
    struct Seen {
        QString title, prompt, text, selected;
        int maxLength = 0;
    } seen;
    // Queues a timer that runs inside the dialog's modal loop. It finds the edit and label by
    // their object names, records what the dialog showed, then presses Escape to cancel or types
    // and presses Return. A failing ASSERT here leaves only the lambda.
    auto answer = [&seen](bool ok, const QString& typed) {
        QTimer::singleShot(0, [&seen, ok, typed] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("Value"));
            auto* prompt = dialog->findChild<QLabel*>(QStringLiteral("Prompt"));
            ASSERT_TRUE(edit && prompt);
            seen = {dialog->windowTitle(), prompt->text(), edit->text(), edit->selectedText(),
                    edit->maxLength()};
            if (!ok) {
                QTest::keyClick(edit, Qt::Key_Escape);
                return;
            }
            QTest::keyClicks(edit, typed);
            QTest::keyClick(edit, Qt::Key_Return);
        });
    };

    // The old value is shown fully selected, so typing "250" replaces it rather than appending:
    // the result is "250", not "5000250".
    QString value = QStringLiteral("5000");
    answer(true, QStringLiteral("250"));
    EXPECT_TRUE(InputQuery(nullptr, QStringLiteral("Caption"), QStringLiteral("Prompt:"), value));
    EXPECT_EQ(value, QStringLiteral("250"));
    EXPECT_EQ(seen.title, QStringLiteral("Caption"));
    EXPECT_EQ(seen.prompt, QStringLiteral("Prompt:"));
    EXPECT_EQ(seen.text, QStringLiteral("5000"));
    EXPECT_EQ(seen.selected, QStringLiteral("5000"));
    EXPECT_EQ(seen.maxLength, 255);

    answer(false, {});
    EXPECT_FALSE(InputQuery(nullptr, QStringLiteral("C"), QStringLiteral("P"), value));
    EXPECT_EQ(value, QStringLiteral("250"));

    // 300 typed characters are cut to the edit's 255-character limit.
    answer(true, QString(300, QLatin1Char('a')));
    EXPECT_TRUE(InputQuery(nullptr, QStringLiteral("C"), QStringLiteral("P"), value));
    EXPECT_EQ(value, QString(255, QLatin1Char('a')));
}

// A queued string answers OK with that text, and nullopt answers Cancel. Each call takes the next
// answer without showing a dialog. Asked records each call's caption and its value at that moment,
// so the second call sees "first".
TEST(InputQueryDialog, AnswersGivenInAdvanceAreTakenInOrder) {
    InputQueryAnswers::Clear();
    InputQueryAnswers::Push(QStringLiteral("first"));
    InputQueryAnswers::Push(std::nullopt);
    QString value = QStringLiteral("old");
    EXPECT_TRUE(InputQuery(nullptr, QStringLiteral("A"), QStringLiteral("a:"), value));
    EXPECT_EQ(value, QStringLiteral("first"));
    EXPECT_FALSE(InputQuery(nullptr, QStringLiteral("B"), QStringLiteral("b:"), value));
    EXPECT_EQ(value, QStringLiteral("first"));
    ASSERT_EQ(InputQueryAnswers::Asked().size(), 2u);
    EXPECT_EQ(InputQueryAnswers::Asked()[1].Caption, QStringLiteral("B"));
    EXPECT_EQ(InputQueryAnswers::Asked()[1].Value, QStringLiteral("first"));
    EXPECT_FALSE(InputQueryAnswers::Pending());
}
