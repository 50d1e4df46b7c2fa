// Whose waits an anti-freeze's hooks serve: only those of the thread that made it, the newest
// of that thread's instances, and none once it is gone, even when it goes during its own hook.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "IdAntiFreeze.h"

namespace {

// A pipe nobody writes to: every wait on it runs to its end.
class QuietPipe {
public:
    QuietPipe() { EXPECT_EQ(::pipe(fds_), 0); }
    ~QuietPipe() {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    int Read() const { return fds_[0]; }

private:
    int fds_[2] = {-1, -1};
};

// An anti-freeze that counts the calls of both its hooks.
struct CountingAntiFreeze {
    explicit CountingAntiFreeze(bool waitHook = false) {
        instance.IdleTimeOut = 10;
        instance.OnProcess = [this] { ++processed; };
        if (waitHook)
            instance.OnWaitReadable = [this](int, int32_t) {
                ++waited;
                return false;
            };
    }
    TIdAntiFreeze instance;
    std::atomic<int> processed{0};
    std::atomic<int> waited{0};
};

TEST(AntiFreeze, ItsHooksServeOnlyTheThreadThatMadeIt) {
    QuietPipe pipe;
    for (const bool waitHook : {false, true}) {
        CountingAntiFreeze mine(waitHook);
        std::thread([&] {
            EXPECT_EQ(TIdAntiFreeze::ForCurrentThread(), nullptr);
            EXPECT_FALSE(CooperativeWaitReadable(pipe.Read(), 40));
        }).join();
        EXPECT_EQ(mine.processed + mine.waited, 0) << "wait hook: " << waitHook;
        EXPECT_FALSE(CooperativeWaitReadable(pipe.Read(), 40));
        EXPECT_EQ(waitHook ? mine.waited.load() : mine.processed.load(), waitHook ? 1 : 4);
    }
}

TEST(AntiFreeze, AnotherThreadsInstanceNeitherHidesNorEndsThisThreads) {
    QuietPipe pipe;
    CountingAntiFreeze mine;
    std::promise<void> made, done;
    std::thread other([&] {
        CountingAntiFreeze theirs;
        made.set_value();
        done.get_future().wait();
        EXPECT_EQ(theirs.processed, 0);
    });
    made.get_future().wait();
    EXPECT_EQ(TIdAntiFreeze::ForCurrentThread(), &mine.instance);
    EXPECT_FALSE(CooperativeWaitReadable(pipe.Read(), 20));
    EXPECT_EQ(mine.processed, 2);
    done.set_value();
    other.join();
    EXPECT_EQ(TIdAntiFreeze::ForCurrentThread(), &mine.instance);
}

TEST(AntiFreeze, TheNewestOfAThreadServesAndTheOneBeforeReturnsWhenItGoes) {
    CountingAntiFreeze first;
    {
        auto second = std::make_unique<CountingAntiFreeze>();
        EXPECT_EQ(TIdAntiFreeze::ForCurrentThread(), &second->instance);
        second->instance.Active = false; // the newest decides, also when inactive
        EXPECT_EQ(TIdAntiFreeze::ForCurrentThread(), nullptr);
    }
    EXPECT_EQ(TIdAntiFreeze::ForCurrentThread(), &first.instance);
}

TEST(AntiFreeze, OneEndedByItsOwnHookLeavesThePlainRestOfTheWait) {
    QuietPipe pipe;
    auto owner = std::make_unique<TIdAntiFreeze>();
    owner->IdleTimeOut = 10;
    int calls = 0;
    owner->OnProcess = [&] {
        ++calls;
        owner.reset(); // a window closed inside the wait
    };
    EXPECT_FALSE(CooperativeWaitReadable(pipe.Read(), 50));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(TIdAntiFreeze::ForCurrentThread(), nullptr);
}

} // namespace
