// Waiting while events are dispatched, also across the tick counter's wrap.
#include <QTimer>

#include "MainFormFixture.h"
#include "PumpMessages.h"
#include "TickCount.h"

namespace {

TEST_F(MainFormTest, PumpZeroDispatchesPendingEventsOnce) {
    for (int ms : {0, -5}) {
        bool delivered = false;
        QTimer::singleShot(0, [&] { delivered = true; });
        PumpMessagesFor(*Form, ms);
        EXPECT_TRUE(delivered) << ms;
    }
}

TEST_F(MainFormTest, PumpWaitAcrossTheCounterWrapLastsTheAskedTime) {
    // A clock that moves one millisecond per reading, starting just before the wrap.
    uint32_t now = 0xFFFFFFFFu - 300;
    const uint32_t start = now;
    SetTickCountSource([&] { return now++; });
    PumpMessagesFor(*Form, 1000);
    SetTickCountSource({});
    const uint32_t elapsed = now - start;
    EXPECT_GE(elapsed, 1000u);
    EXPECT_LE(elapsed, 1003u);
}

} // namespace
