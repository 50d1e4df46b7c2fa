// Trace route without the network: what Cancel in the query leaves alone.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "CommandHandlers.h"
#include "FakeCommandHost.h"
#include "TraceRoute.h"

namespace {

TEST(TraceRoute, CancelInTheQueryChangesNothing) {
    FakeCommandHost host;
    host.RequestAbort();
    host.answers.push_back(std::nullopt);
    TraceRoute1Click(host, host.state);

    EXPECT_EQ(host.queries, (std::vector<std::string>{
                                "Sondrel Trace Route|Enter the domain or IP to perform Trace "
                                "Route on:|"}));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"InputQuery"})); // no focus, no busy
    EXPECT_TRUE(host.lines.empty());
    EXPECT_TRUE(host.statusTexts.empty());
    EXPECT_TRUE(host.AbortRequested());
}

} // namespace
