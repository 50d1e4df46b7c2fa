// The one probe loop: what wakes it and what does not. Counts the waits through the loop's
// seam (Wakeups) rather than timing them.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "ProbeLoop.h"
#include "ProbeScheduler.h"
#include "SequenceSpace.h"

namespace {

// A pipe whose read end stands for a socket nothing arrives on.
class Pipe {
public:
    Pipe() { EXPECT_EQ(::pipe(fds_), 0); }
    ~Pipe() {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    int Read() const { return fds_[0]; }
    void Put() const { EXPECT_EQ(::write(fds_[1], "x", 1), 1); }
    void Take() const {
        char c = 0;
        EXPECT_EQ(::read(fds_[0], &c, 1), 1);
    }

private:
    int fds_[2] = {-1, -1};
};

// Sockets of both families that never deliver anything.
class SilentSockets final : public ProbeTransport {
public:
    void Send(const IpAddress&, int32_t, const uint8_t*, size_t) override { ++sent; }
    int Receive(uint8_t*, int, int64_t& arrivedNs, int&) override {
        arrivedNs = 0;
        return 0;
    }
    std::vector<int> Descriptors() const override { return {v4.Read(), v6.Read()}; }
    uint16_t Identifier() const override { return 7; }
    Pipe v4, v6;
    int sent = 0;
};

// With both families open, a probe's wait for its timeout is one wait, not one per slice.
TEST(ProbeLoop, WaitsOnBothFamiliesUntilTheDeadlineInOneWait) {
    SilentSockets sockets;
    SequenceSpace space;
    ProbeScheduler scheduler(sockets, {}, space);
    int results = 0;
    scheduler.OnResult = [&](const ProbeResult& r) {
        EXPECT_EQ(r.kind, ProbeResult::Kind::Timeout);
        ++results;
    };
    ProbeParams probe;
    probe.target = IpAddress::FromV4(inet_addr("198.51.100.1"));
    probe.timeoutMs = 300;
    scheduler.Submit(probe);
    ProbeLoop loop;
    loop.Drive(scheduler);
    loop.RunUntilSettled();
    EXPECT_EQ(results, 1);
    EXPECT_EQ(sockets.sent, 1);
    // The deadline's wait, and at most one more should the clock's rounding wake it early.
    EXPECT_LE(loop.Wakeups(), 2u);
}

// Nothing due and nothing readable: the loop sleeps until woken, however long that is.
TEST(ProbeLoop, SleepsWithoutWakingUntilWoken) {
    ProbeLoop loop;
    std::atomic<bool> woken{false};
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        woken = true;
        loop.Wake();
    });
    int steps = 0;
    loop.Run([&] {
        ++steps;
        return woken ? ProbeLoop::kDone : ProbeLoop::kWhenSomethingComes;
    });
    waker.join();
    EXPECT_EQ(loop.Wakeups(), 1u);
    EXPECT_EQ(steps, 2);
}

// Timers fire once each, in the order they are due, and a cancelled one never; a watched
// descriptor wakes the loop and its callback takes what made it readable.
TEST(ProbeLoop, TimersFireInOrderAndWatchedDescriptorsWakeIt) {
    ProbeLoop loop;
    std::vector<int> fired;
    loop.After(60, [&] { fired.push_back(2); });
    loop.After(20, [&] { fired.push_back(1); });
    const ProbeLoop::TimerId cancelled = loop.After(40, [&] { fired.push_back(99); });
    loop.Cancel(cancelled);
    loop.Run([&] { return fired.size() == 2 ? ProbeLoop::kDone : ProbeLoop::kWhenSomethingComes; });
    EXPECT_EQ(fired, (std::vector<int>{1, 2}));
    EXPECT_LE(loop.Wakeups(), 3u);

    Pipe resolver;
    int taken = 0;
    loop.Watch(resolver.Read(), [&] {
        resolver.Take();
        ++taken;
    });
    std::thread answer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        resolver.Put();
    });
    const uint64_t before = loop.Wakeups();
    loop.Run([&] { return taken == 1 ? ProbeLoop::kDone : ProbeLoop::kWhenSomethingComes; });
    answer.join();
    EXPECT_EQ(loop.Wakeups() - before, 1u);
    loop.Unwatch(resolver.Read());
}

} // namespace
