// Trace route without the network: what Cancel in the query leaves alone.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "FakeCommandHost.h"
#include "RunState.h"
#include "TraceRoute.h"

namespace {

TEST(TraceRoute, CancelInTheQueryChangesNothing) {
    sdMainUnit::ClearRunState();
    sdMainUnit::AbortRequested = true;
    FakeCommandHost host;
    host.answers.push_back(std::nullopt);
    TraceRoute1Click(host);

    EXPECT_EQ(host.queries, (std::vector<std::string>{
                                "Sondrel Trace Route|Enter the domain or IP to perform Trace "
                                "Route on:|"}));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"InputQuery"})); // no focus, no busy
    EXPECT_TRUE(host.lines.empty());
    EXPECT_TRUE(host.statusTexts.empty());
    EXPECT_EQ(host.traceClientsMade, 0);
    EXPECT_TRUE(sdMainUnit::AbortRequested);
    sdMainUnit::ClearRunState();
}

} // namespace
