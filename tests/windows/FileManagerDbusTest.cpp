// The version link through the desktop's own opener, on a private session bus: a file
// manager that answers gets the executable; with none, our own properties window opens.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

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

    void StartFileManager() {
        manager.start(QStringLiteral(FAKE_FILE_MANAGER), {});
        ASSERT_TRUE(manager.waitForStarted(5000));
        ASSERT_TRUE(manager.waitForReadyRead(10000));
        ASSERT_EQ(manager.readLine().trimmed(), QByteArray("ready"));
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

    ASSERT_TRUE(manager.waitForReadyRead(10000));
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    EXPECT_EQ(QString::fromUtf8(manager.readLine().trimmed()),
              QStringLiteral("ShowItemProperties ") + QUrl::fromLocalFile(exe).toString());
    EXPECT_EQ(box.findChild<TFilePropertiesForm*>(), nullptr);
}

TEST_F(FileManagerDbusTest, NoFileManagerOpensOurOwnPropertiesWindow) {
    TAboutBox box(sound, *opener);
    box.show();
    QTest::mouseClick(box.AppVersion, Qt::LeftButton);

    auto* form = box.findChild<TFilePropertiesForm*>();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->Value(QStringLiteral("Location")),
              QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
}

} // namespace
