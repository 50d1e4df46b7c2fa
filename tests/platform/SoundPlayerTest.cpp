#include "SoundPlayer.h"
#include "QtSoundPlayer.h"
#include "RecordingSoundPlayer.h"
#include "SoundModule.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {
TEST(ChooseSoundAction, ReplaceRestartsNoStopDropsWhilePlaying) {
    EXPECT_EQ(ChooseSoundAction(SoundMode::Replace, false), SoundAction::Start);
    EXPECT_EQ(ChooseSoundAction(SoundMode::NoStop, false), SoundAction::Start);
    EXPECT_EQ(ChooseSoundAction(SoundMode::Replace, true), SoundAction::Restart);
    EXPECT_EQ(ChooseSoundAction(SoundMode::NoStop, true), SoundAction::Drop);
}

TEST(QtSoundPlayer, DurationMatchesTheSound) {
    // 19674 samples at 11025 per second.
    EXPECT_EQ(QtSoundPlayer::SoundDurationMs, 1785);
}

// Without a device the player keeps time itself; a fake clock makes that exact.
class SilentSoundPlayer : public testing::Test {
protected:
    int64_t now = 5000;
    QtSoundPlayer player{QtSoundPlayer::Output::Silent, [this] { return now; }};
};

TEST_F(SilentSoundPlayer, NoStopIsDroppedUntilTheSoundHasEnded) {
    EXPECT_FALSE(player.HasAudioOutput());
    EXPECT_FALSE(player.IsPlaying());
    player.Play(SoundMode::NoStop);
    EXPECT_EQ(player.StartCount(), 1);
    now += QtSoundPlayer::SoundDurationMs - 1;
    EXPECT_TRUE(player.IsPlaying());
    player.Play(SoundMode::NoStop);
    EXPECT_EQ(player.StartCount(), 1);
    now += 1;
    EXPECT_FALSE(player.IsPlaying());
    player.Play(SoundMode::NoStop);
    EXPECT_EQ(player.StartCount(), 2);
}

TEST_F(SilentSoundPlayer, ReplaceRestartsAndExtendsThePlayingSound) {
    player.Play(SoundMode::Replace);
    now += 1000;
    player.Play(SoundMode::Replace);
    EXPECT_EQ(player.StartCount(), 2);
    // Still playing 1.5 s after the restart, although 2.5 s after the first start.
    now += 1500;
    EXPECT_TRUE(player.IsPlaying());
    player.Play(SoundMode::NoStop);
    EXPECT_EQ(player.StartCount(), 2);
    now += QtSoundPlayer::SoundDurationMs;
    player.Play(SoundMode::NoStop);
    EXPECT_EQ(player.StartCount(), 3);
}

// The real player on whatever output this machine has (none under CI): it must construct,
// accept both modes and let the event loop run on without failing or hanging.
TEST(QtSoundPlayer, PlaysBothModesOnTheDefaultOutput) {
    QtSoundPlayer player;
    player.Play(SoundMode::Replace);
    player.Play(SoundMode::NoStop);
    player.Play(SoundMode::Replace);
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_EQ(player.StartCount(), 2); // the no-stop request came while playing
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

TEST(QtSoundPlayer, ResourceHoldsTheCommittedSound) {
    QFile resource(QStringLiteral(":/PINGSND"));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    const QByteArray embedded = resource.readAll();
    std::ifstream in(PINGSND_WAV, std::ios::binary);
    const std::string committed{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
    EXPECT_EQ(embedded.size(), 19718);
    EXPECT_TRUE(embedded.toStdString() == committed);
}

// The program finds the module where the build puts it; installed, the same relative path
// is checked by the package test.
TEST(SoundModule, ProgramLooksWhereTheModuleIsBuilt) {
    ASSERT_TRUE(std::filesystem::exists(SOUND_MODULE));
    EXPECT_TRUE(std::filesystem::equivalent(SoundModulePathFor(SONDREL_EXE), SOUND_MODULE));
    // This test program is no installed program: its own lookup lands elsewhere.
    EXPECT_FALSE(std::filesystem::exists(SoundModulePath()));
}

TEST(SoundModule, LoadsOnTheFirstRequestAndPlaysBothModes) {
    ModuleSoundPlayer player(SOUND_MODULE);
    EXPECT_FALSE(player.Loaded());
    player.Play(SoundMode::Replace);
    ASSERT_TRUE(player.Loaded());
    player.Play(SoundMode::NoStop);
    player.Play(SoundMode::Replace);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 100)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

TEST(SoundModule, WithoutAUsableModuleEveryRequestIsSilent) {
    const std::string paths[] = {
        "",                              // /proc/self/exe unreadable
        "/nonexistent/sondrel-sound.so", // not installed
        PINGSND_WAV,                     // not a library
        // The real module by a path from the working folder: never used, since the working
        // folder is not the program's.
        std::filesystem::relative(SOUND_MODULE).string(),
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        ModuleSoundPlayer player(path);
        player.Play(SoundMode::Replace);
        player.Play(SoundMode::NoStop);
        EXPECT_FALSE(player.Loaded());
    }
}

TEST(RecordingSoundPlayer, RecordsEveryRequestInOrder) {
    RecordingSoundPlayer recorder;
    SoundPlayer& player = recorder;
    player.Play(SoundMode::Replace);
    player.Play(SoundMode::NoStop);
    EXPECT_EQ(recorder.Requests, (std::vector<SoundMode>{SoundMode::Replace, SoundMode::NoStop}));
}
} // namespace
