// The version link through the desktop's own opener, on a private session bus: a file
// manager that answers gets the executable; with none, our own properties window opens; one
// that never answers holds nothing up.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "About.h"
#include "ClickableLabel.h"
#include "DesktopOpener.h"
#include "FileProperties.h"
#include "RecordingSoundPlayer.h"

namespace {

const QString kFileManager = QStringLiteral("org.freedesktop.FileManager1");

class FileManagerDbusTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
            << "run under dbus-run-session with the test's own bus configuration";
        ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(kFileManager))
            << "the private bus must start without a file manager";
    }

    void TearDown() override {
        if (manager.state() != QProcess::NotRunning) {
            manager.kill();
            manager.waitForFinished(5000);
        }
    }

    void StartFileManager(const QStringList& arguments = {}) {
        manager.start(QStringLiteral(FAKE_FILE_MANAGER), arguments);
        ASSERT_TRUE(manager.waitForStarted(5000));
        ASSERT_TRUE(manager.waitForReadyRead(10000));
        ASSERT_EQ(manager.readLine().trimmed(), QByteArray("ready"));
    }

    // What the file manager printed next, waited for while the window's events go on.
    QString NextManagerLine() {
        if (!QTest::qWaitFor([&] { return manager.canReadLine(); }, 10000))
            return QStringLiteral("(nothing)");
        return QString::fromUtf8(manager.readLine().trimmed());
    }

    QString Executable() const {
        return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    }

    RecordingSoundPlayer sound;
    std::unique_ptr<DesktopOpener> opener = SystemDesktopOpener();
    QProcess manager;
};

TEST_F(FileManagerDbusTest, AnsweringFileManagerGetsTheRunningExecutable) {
    StartFileManager();
    TAboutBox box(sound, *opener);
    box.show();
    QTest::mouseClick(box.AppVersion, Qt::LeftButton);
    EXPECT_EQ(NextManagerLine(),
              QStringLiteral("ShowItemProperties ") + QUrl::fromLocalFile(Executable()).toString());

    // A second request answered means the box's one was answered before it (one connection,
    // one file manager): by then the box has taken the answer and shows nothing of its own.
    std::optional<bool> shown;
    opener->ShowItemProperties(Executable(), [&](bool accepted) { shown = accepted; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.has_value(); }, 10000));
    EXPECT_TRUE(*shown);
    QCoreApplication::processEvents();
    EXPECT_EQ(box.findChild<TFilePropertiesForm*>(), nullptr);
}

TEST_F(FileManagerDbusTest, NoFileManagerOpensOurOwnPropertiesWindow) {
    TAboutBox box(sound, *opener);
    box.show();
    QTest::mouseClick(box.AppVersion, Qt::LeftButton);

    TFilePropertiesForm* form = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (form = box.findChild<TFilePropertiesForm*>()) != nullptr; }, 10000));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->Value(QStringLiteral("Location")), Executable());
}

// A file manager that takes the call and never answers holds nothing up: the click returns
// at once, and our own window comes when the wait for the answer is over.
TEST_F(FileManagerDbusTest, SilentFileManagerNeverHoldsTheBox) {
    StartFileManager({QStringLiteral("--silent")});
    TAboutBox box(sound, *opener);
    box.show();
    QTest::mouseClick(box.AppVersion, Qt::LeftButton);
    EXPECT_EQ(box.findChild<TFilePropertiesForm*>(), nullptr) << "the click waited for the answer";
    EXPECT_EQ(NextManagerLine(),
              QStringLiteral("ShowItemProperties ") + QUrl::fromLocalFile(Executable()).toString());
    EXPECT_EQ(box.findChild<TFilePropertiesForm*>(), nullptr);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return box.findChild<TFilePropertiesForm*>() != nullptr; }, 10000));
}

} // namespace
