// The window's socket waits: its events are dispatched while a descriptor waits, not only
// between slices. A pipe stands in for the socket.
#include <unistd.h>

#include <QTimer>

#include <chrono>

#include "IdAntiFreeze.h"
#include "MainFormFixture.h"

namespace {

using Clock = std::chrono::steady_clock;

class Pipe {
public:
    Pipe() {
        if (::pipe(fds_) != 0)
            fds_[0] = fds_[1] = -1;
    }
    ~Pipe() {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    int ReadEnd() const { return fds_[0]; }
    void Write() const { ASSERT_EQ(::write(fds_[1], "x", 1), 1); }

private:
    int fds_[2];
};

TEST_F(MainFormTest, SocketWaitDispatchesEventsAsTheyComeAndEndsWithData) {
    Pipe pipe;
    ASSERT_GE(pipe.ReadEnd(), 0);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);

    // Nothing comes: the whole time passes, with the 10 ms timer served all along (slices
    // of 250 ms would serve it twice).
    auto t0 = Clock::now();
    EXPECT_FALSE(CooperativeWaitReadable(pipe.ReadEnd(), 500));
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(500));
    EXPECT_GE(ticks, 10);

    // Data ends the wait when it comes.
    QTimer::singleShot(100, [&] { pipe.Write(); });
    t0 = Clock::now();
    EXPECT_TRUE(CooperativeWaitReadable(pipe.ReadEnd(), 5000));
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(2000));

    // Data already there: no wait at all, and also without a time limit.
    EXPECT_TRUE(CooperativeWaitReadable(pipe.ReadEnd(), 0));
    EXPECT_TRUE(CooperativeWaitReadable(pipe.ReadEnd(), -2));
}

TEST_F(MainFormTest, SocketWaitOfZeroDispatchesPendingEventsOnce) {
    Pipe pipe;
    bool delivered = false;
    QTimer::singleShot(0, [&] { delivered = true; });
    EXPECT_FALSE(CooperativeWaitReadable(pipe.ReadEnd(), 0));
    EXPECT_TRUE(delivered);
}

} // namespace
