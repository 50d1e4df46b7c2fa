// The command thread against a recording window: what a command posts arrives on the
// window's thread in order and before its end; Esc reaches it at once; an error box is
// waited for; a window that goes while its command is blocked never waits for it.
#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CommandHost.h"
#include "CommandThread.h"
#include "QtTestWait.h"
#include "RetiredThreads.h"

namespace {

using Clock = std::chrono::steady_clock;

// A window's host that notes everything with the thread it came on.
class RecordingWindow : public QObject, public CommandHost {
public:
    void AppendLine(const std::string& line) override { Note("line " + line); }
    void AppendBlockCaretAtFirst(LineBlock& lines) override {
        std::string joined = "block";
        for (size_t i = 0, n = lines.Count(); i < n; ++i)
            joined += " " + std::string(lines.Next());
        Note(joined);
    }
    void SetStatusText(const std::string& text) override { Note("status " + text); }
    void ProcessMessages() override {}
    void ShowErrorBox(const std::string& caption, const std::string& message) override {
        Note("box " + caption + "|" + message);
        // The box is open for a while; the command waits until it is closed.
        QTest::qWait(150);
        Note("box closed");
    }
    void PlayPingSound(SoundMode) override { Note("sound"); }

    void Note(const std::string& what) {
        calls.push_back(what);
        if (std::this_thread::get_id() != windowThread)
            offThread = true;
    }

    std::thread::id windowThread = std::this_thread::get_id();
    std::vector<std::string> calls;
    bool offThread = false;
};

struct Finished {
    bool done = false;
    std::exception_ptr error;
};

TEST(CommandThread, PostsInOrderOnTheWindowsThreadAndEndsAfterThem) {
    RecordingWindow window;
    window.RawSocketFailureExplained = false;
    CommandThread commands(&window, window);
    Finished finished;
    std::thread::id ranOn;
    commands.Start(
        [&](CommandHost& host) {
            ranOn = std::this_thread::get_id();
            host.AppendLine("one");
            std::vector<std::string_view> views{"a", "b"};
            LineViews block(views);
            host.AppendBlockCaretAtFirst(block);
            host.SetStatusText("busy");
            host.PlayPingSound(SoundMode::Replace);
            host.RawSocketFailureExplained = true;
            host.AppendLine("two");
        },
        [&](std::exception_ptr error) {
            window.Note("done");
            finished = {true, error};
        });
    EXPECT_TRUE(commands.Running());
    ASSERT_TRUE(WaitFor([&] { return finished.done; }, 10000));
    EXPECT_FALSE(commands.Running());
    EXPECT_NE(ranOn, window.windowThread);
    EXPECT_FALSE(window.offThread);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"line one", "block a b", "status busy",
                                                      "sound", "line two", "done"}));
    EXPECT_EQ(finished.error, nullptr);
    EXPECT_TRUE(window.RawSocketFailureExplained);
}

TEST(CommandThread, WhatEscapesTheCommandReachesItsEnd) {
    RecordingWindow window;
    CommandThread commands(&window, window);
    Finished finished;
    commands.Start([](CommandHost&) { throw std::runtime_error("Socket Error # 10065"); },
                   [&](std::exception_ptr error) {
                       finished = {true, error};
                   });
    ASSERT_TRUE(WaitFor([&] { return finished.done; }, 10000));
    ASSERT_NE(finished.error, nullptr);
    try {
        std::rethrow_exception(finished.error);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Socket Error # 10065");
    }
}

// Esc while the command sleeps between its probes: the sleep ends at once, the command sees
// the request, and the window keeps it after the command's end. A later sleep lasts its time.
TEST(CommandThread, StopEndsASleepAtOnceAndComesBack) {
    RecordingWindow window;
    CommandThread commands(&window, window);
    Finished finished;
    std::atomic<int64_t> sleptMs{-1}, secondMs{-1};
    std::atomic<bool> seen{false};
    commands.Start(
        [&](CommandHost& host) {
            auto t0 = Clock::now();
            host.WaitForEvents(20000);
            sleptMs =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
            seen = host.AbortRequested();
            t0 = Clock::now();
            host.WaitForEvents(200); // still raised: a full sleep, never a spin
            secondMs =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
        },
        [&](std::exception_ptr) { finished.done = true; });
    QTest::qWait(100);
    commands.RequestStop();
    ASSERT_TRUE(WaitFor([&] { return finished.done; }, 10000));
    EXPECT_LT(sleptMs.load(), 5000);
    EXPECT_GE(secondMs.load(), 190);
    EXPECT_TRUE(seen.load());
    EXPECT_TRUE(window.AbortRequested());

    // The next command starts with the window's request, and one it clears is cleared there.
    finished = {};
    std::atomic<bool> atStart{false};
    commands.Start(
        [&](CommandHost& host) {
            atStart = host.AbortRequested();
            host.ClearAbort();
        },
        [&](std::exception_ptr) { finished.done = true; });
    ASSERT_TRUE(WaitFor([&] { return finished.done; }, 10000));
    EXPECT_TRUE(atStart.load());
    EXPECT_FALSE(window.AbortRequested());
}

TEST(CommandThread, AnErrorBoxIsWaitedForUntilItCloses) {
    RecordingWindow window;
    CommandThread commands(&window, window);
    Finished finished;
    commands.Start(
        [](CommandHost& host) {
            host.ShowErrorBox("Sondrel Input Error", "Unknown host x.");
            host.AppendLine("after");
        },
        [&](std::exception_ptr) { finished.done = true; });
    ASSERT_TRUE(WaitFor([&] { return finished.done; }, 10000));
    EXPECT_EQ(window.calls, (std::vector<std::string>{"box Sondrel Input Error|Unknown host x.",
                                                      "box closed", "line after"}));
}

// The window goes while its command is blocked (here on something only the test releases):
// that returns at once, nothing the command posts afterwards runs, and the thread is joined
// by the process's owner once it ends.
TEST(CommandThread, AWindowThatGoesNeverWaitsForItsCommand) {
    auto window = std::make_unique<RecordingWindow>();
    auto commands = std::make_unique<CommandThread>(window.get(), *window);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> stopSeen{false};
    bool done = false;
    commands->Start(
        [released, &stopSeen](CommandHost& host) {
            released.wait();
            stopSeen = host.AbortRequested();
            host.AppendLine("late");
            host.ShowErrorBox("late", "box"); // no window: returns without waiting
        },
        [&](std::exception_ptr) { done = true; });
    const auto t0 = Clock::now();
    commands.reset();
    window.reset();
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(500));
    EXPECT_EQ(RetiredThreads::Instance().JoinFinished(), 1u);
    release.set_value();
    RetiredThreads::Instance().JoinAll();
    QTest::qWait(20);
    EXPECT_TRUE(stopSeen.load());
    EXPECT_FALSE(done);
}

} // namespace
