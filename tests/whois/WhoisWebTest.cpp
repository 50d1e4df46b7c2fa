/*
 * Checks the web WHOIS command, WHOISWEBClick, against a FakeCommandHost that supplies prompt
 * answers and records opened addresses, pane lines, prompts and calls. Each prompt shows the
 * previous query text, and the typed answer replaces it. A cancelled prompt, given as an empty
 * optional, leaves everything as it was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "CommandHandlers.h"
#include "FakeCommandHost.h"
#include "WhoisCommand.h"

namespace {

class WhoisWeb : public testing::Test {
protected:
    // Every test starts from a remembered query, so the default shown by the first prompt can be
    // checked.
    void SetUp() override { host_.state.whoisQuery = "example.com"; }

    FakeCommandHost host_;
};

// The text goes into the address exactly as typed: no case change, no trimming, no cuts and
// no encoding; characters a shell would act on reach the opener unchanged.
TEST_F(WhoisWeb, OpensTheAddressWithTheTextAsTyped) {
    const std::string texts[] = {
        " Example.COM",
        "HTTP://www.Example.com/",
        "a.com; rm -rf ~ && $(id) `id` | cat > x 'q' \"d\" %20 #frag ?x=1&y=2 \\",
        "",
    };
    for (const auto& text : texts) {
        // Captured before the click because the prompt must show the query from the previous
        // round, not the text about to be typed.
        const std::string before = host_.state.whoisQuery;
        host_.answers.push_back(text);
        WHOISWEBClick(host_, host_.state);
        ASSERT_FALSE(host_.openedUrls.empty());
        EXPECT_EQ(host_.openedUrls.back(), "http://www.internic.net/whois.html?zone=" + text);
        EXPECT_EQ(host_.state.whoisQuery, text);
        EXPECT_EQ(host_.queries.back(),
                  "Sondrel WHOIS WEB Query|Enter the domain name to perform WHOIS Query on:|" +
                      before);
    }
    EXPECT_EQ(host_.openedUrls.size(), std::size(texts));
    EXPECT_TRUE(host_.lines.empty()) << "nothing is written to the pane";
    EXPECT_EQ(std::count(host_.calls.begin(), host_.calls.end(), "BeginBusy"), 0)
        << "no busy state";
}

TEST_F(WhoisWeb, CancelInEitherPromptChangesNothing) {
    // Two empty optionals stand for Cancel in both prompts: one for the web command and one for
    // WhoIs1Click.
    host_.answers = {std::nullopt, std::nullopt};
    WHOISWEBClick(host_, host_.state);
    WhoIs1Click(host_, host_.state);
    EXPECT_EQ(host_.queries.size(), 2u);
    EXPECT_TRUE(host_.openedUrls.empty());
    EXPECT_TRUE(host_.lines.empty());
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"InputQuery", "InputQuery"}));
    EXPECT_EQ(host_.state.whoisQuery, "example.com");
}

} // namespace
