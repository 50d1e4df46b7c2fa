// The owner of threads let go of before they ended: it joins each once it has finished,
// and waits for the rest only when asked to join them all.
#include <gtest/gtest.h>

#include <future>

#include "RetiredThreads.h"

TEST(RetiredThreads, JoinsTheFinishedAndKeepsTheRunningUntilTheyEnd) {
    RetiredThreads owner;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto finished = [] { return std::make_shared<std::atomic<bool>>(false); };
    auto slow = finished();
    auto quick = finished();
    owner.Adopt(std::thread([=] {
                    released.wait();
                    *slow = true;
                }),
                slow);
    owner.Adopt(std::thread([=] { *quick = true; }), quick);
    while (!*quick)
        std::this_thread::yield();
    EXPECT_EQ(owner.JoinFinished(), 1u); // the quick one joined, the slow one still running
    release.set_value();
    owner.JoinAll();
    EXPECT_TRUE(*slow);
    EXPECT_EQ(owner.JoinFinished(), 0u);
}
