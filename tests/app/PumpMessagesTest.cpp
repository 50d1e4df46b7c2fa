// Waiting while events are dispatched, also across the tick counter's wrap.
#include <QTimer>

#include <chrono>

#include "MainFormFixture.h"
#include "PumpMessages.h"
#include "TickCount.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each pass queues a zero-delay timer and then pumps for 0 ms and for -5 ms, so a wait of zero or
// less still dispatches the events already pending rather than returning at once.
TEST_F(MainFormTest, PumpZeroDispatchesPendingEventsOnce) {
    for (int ms : {0, -5}) {
        bool delivered = false;
        QTimer::singleShot(0, [&] { delivered = true; });
        PumpMessagesFor(*Form, ms);
        EXPECT_TRUE(delivered) << ms;
    }
}

TEST_F(MainFormTest, PumpWaitAcrossTheCounterWrapLastsTheAskedTime) {
    // The real clock, moved so that the counter wraps 300 ms into the wait.
    const auto base = Clock::now();
    // The fake tick count starts at 0xFFFFFFFF - 300 and follows real milliseconds. At 301 ms it
    // reads 0xFFFFFFFF - 300 + 301, which wraps to 0.
    SetTickCountSource([base] {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - base).count();
        return uint32_t(0xFFFFFFFFu - 300 + uint32_t(ms));
    });
    const uint32_t start = GetTickCount();
    const auto t0 = Clock::now();
    PumpMessagesFor(*Form, 1000);
    // Unsigned subtraction bridges the wrap. An end reading of 700 minus a start of 0xFFFFFFFF -
    // 300 gives 1001 modulo 2^32.
    const uint32_t elapsed = GetTickCount() - start;
    const auto wall = Clock::now() - t0;
    // The real tick source is restored before the expectations, so a failure below cannot leave
    // the moved clock in place for later tests.
    SetTickCountSource({});
    EXPECT_GE(elapsed, 1000u);
    // The wall-clock bound catches a wait that the wrap would make much longer than asked.
    EXPECT_LT(wall, std::chrono::milliseconds(2000));
}

TEST_F(MainFormTest, PumpDispatchesAnEventWhenItComesNotAtTheEnd) {
    Clock::time_point fired{};
    QTimer::singleShot(50, [&] { fired = Clock::now(); });
    const auto t0 = Clock::now();
    PumpMessagesFor(*Form, 600);
    const auto end = Clock::now();
    ASSERT_NE(fired, Clock::time_point{});
    // The event due at 50 ms must be dispatched mid-wait, well before the end. The next check
    // still requires the full 600 ms.
    EXPECT_LT(fired - t0, std::chrono::milliseconds(400));
    EXPECT_GE(end - t0, std::chrono::milliseconds(600));
}

} // namespace
