// The resolver helpers against the lab's private /etc/hosts (no name server answers there),
// called plainly: the results are those of the lab's hosts file.

#include "AddressHelpers.h"
#include "Lab.h"
#include "LabDnsServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {
// Labels of at most 63 characters; the whole name is longer than 100.
const std::string LongName = std::string(60, 'a') + "." + std::string(60, 'b') + ".lab";

// Each test first skips unless the lab is present, then writes its hosts file: an alias, one
// address with two names, one name with two addresses, and names that read as addresses.
class AddressResolverLab : public testing::Test {
protected:
    void SetUp() override {
        SONDREL_REQUIRE_LAB();
        lab::WriteHosts("127.0.0.1\tlocalhost\n"
                        "198.51.100.7\talpha.lab alpha\n"
                        "198.51.100.8\tbeta.lab\n"
                        "198.51.100.8\tbeta-second.lab\n"
                        "198.51.100.30\tmulti.lab\n"
                        "198.51.100.31\tmulti.lab\n"
                        "203.0.113.9\t203.0.113.9\n"
                        "203.0.113.11\t0xcb.0.113.11\n"
                        "203.0.113.12\t0xCB.0.113.12\n"
                        "203.0.113.20\t" +
                        LongName + "\n");
    }
};

TEST_F(AddressResolverLab, ResolvesNamesAndAddressesToDottedQuads) {
    EXPECT_EQ(ResolveToDottedQuad("alpha.lab"), "198.51.100.7");
    EXPECT_EQ(ResolveToDottedQuad("alpha"), "198.51.100.7");
    // multi.lab appears on two lines; the earlier line's address is the one returned.
    EXPECT_EQ(ResolveToDottedQuad("multi.lab"), "198.51.100.30") << "first address";
    EXPECT_EQ(ResolveToDottedQuad("198.51.100.99"), "198.51.100.99");
    EXPECT_EQ(ResolveToDottedQuad("0x7f.1"), "127.0.0.1");
}

TEST_F(AddressResolverLab, NameLongerThanOneHundredCharactersIsResolvedWhole) {
    ASSERT_GT(LongName.size(), 100u);
    EXPECT_EQ(ResolveToDottedQuad(LongName), "203.0.113.20");
}

TEST_F(AddressResolverLab, UnknownNamesGiveTheEmptyText) {
    EXPECT_EQ(ResolveToDottedQuad("nowhere.lab"), "");
    EXPECT_EQ(ResolveToDottedQuad(""), "");
    // Far longer than any name may be: the result is empty, not an error.
    EXPECT_EQ(ResolveToDottedQuad(std::string(5000, 'x')), "");
    EXPECT_EQ(ResolveToDottedQuad("bad name with blanks"), "");
}

TEST_F(AddressResolverLab, ReverseLookupGivesTheFirstName) {
    EXPECT_EQ(ReverseLookup("198.51.100.7"), "alpha.lab");
    EXPECT_EQ(ReverseLookup("198.51.100.8"), "beta.lab");
    EXPECT_EQ(ReverseLookup("203.0.113.20"), LongName);
}

TEST_F(AddressResolverLab, ReverseLookupIsEmptyWithoutANameOrWhenTheNameIsTheText) {
    EXPECT_EQ(ReverseLookup("198.51.100.99"), "");
    // The only name for this address is its own text, so nothing is returned.
    EXPECT_EQ(ReverseLookup("203.0.113.9"), "");
    // The name must equal the text exactly, case included.
    EXPECT_EQ(ReverseLookup("0xCB.0.113.12"), "");
    // The name differs from the text only in case, so it counts as a real name.
    EXPECT_EQ(ReverseLookup("0xCB.0.113.11"), "0xcb.0.113.11");
}
TEST_F(AddressResolverLab, ASlowNameServerGivesTheSameAnswersAndItsWaitEnds) {
    // Each answer comes a second late; all three lookups must still give their answers and the
    // server must see exactly three queries.
    LabDnsServer dns(std::chrono::milliseconds(1000));
    dns.Add("slow.lab", "198.51.100.40");
    EXPECT_EQ(ResolveToDottedQuad("slow.lab"), "198.51.100.40");
    EXPECT_EQ(ReverseLookup("198.51.100.40"), "slow.lab");
    EXPECT_EQ(ResolveToDottedQuad("missing.lab"), "");
    EXPECT_EQ(dns.Queries(), 3);
}

} // namespace
