// Error report, save dialog settings and the marker file test.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "ApplicationTitle.h"
#include "ErrorReport.h"
#include "MarkerFile.h"
#include "SaveDialog.h"

namespace {

struct ShownBox {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool seen = false;
};

// Reads and closes the next modal message box once it is up.
void CloseNextBox(ShownBox& shown) {
    QTimer::singleShot(0, [&shown] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            CloseNextBox(shown);
            return;
        }
        shown = {box->windowTitle(), box->text(), box->icon(), true};
        box->accept();
    });
}

TEST(ErrorReport, AddsAFullStopUnlessThereIsOne) {
    EXPECT_EQ(ErrorReportText("'' is not a valid integer value"),
              "'' is not a valid integer value.");
    EXPECT_EQ(ErrorReportText("Socket Error # 11001\r\nHost not found."),
              "Socket Error # 11001\r\nHost not found.");
    EXPECT_EQ(ErrorReportText(""), ".");
}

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

    int runs = 0;
    EXPECT_TRUE(Guarded([&] { ++runs; }));
    EXPECT_EQ(runs, 1);
}

TEST(SaveDialog, FilterPairsBecomeQtNameFilters) {
    TSaveDialog dialog;
    dialog.Filter = QStringLiteral("Text Document [*.txt]|*.txt");
    EXPECT_EQ(dialog.NameFilters(), QStringList{QStringLiteral("Text Document [*.txt] (*.txt)")});
    dialog.Filter = QStringLiteral("Text|*.txt;*.log|All|*.*");
    EXPECT_EQ(dialog.NameFilters(),
              (QStringList{QStringLiteral("Text (*.txt *.log)"), QStringLiteral("All (*.*)")}));
}

TEST(MarkerFile, OnlyARegularFileCounts) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("sondrel-marker-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string name = (dir / "Ping.gid").string();
    EXPECT_FALSE(MarkerFilePresent(name));
    std::filesystem::create_directory(name);
    EXPECT_FALSE(MarkerFilePresent(name));
    std::filesystem::remove(name);
    std::ofstream(name).close();
    EXPECT_TRUE(MarkerFilePresent(name));
    std::filesystem::remove_all(dir);
}

} // namespace
