/*
 * Checks how WhoisServerForDomain picks a registry server from the last label of a domain, and how
 * IndexOfText looks a text up in TopLevelDomains. The table shows that the lookup ignores ASCII
 * case only. Unlisted labels go to CountryServerPrefix followed by the lowered label, with any
 * trailing space kept. An empty last label, as in a trailing dot, gives an empty server.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WhoisSettings.h"
#include "sdWHOIS.h"

namespace {

// Builds the expected server for a label that is not in the table; for example, "de" gives
// CountryServerPrefix followed by "de".
std::string Country(const std::string& tld) {
    return std::string(CountryServerPrefix) + tld;
}

TEST(WhoisServerChoice, ByTopLevelDomain) {
    const struct {
        std::string domain;
        std::string server;
    } cases[] = {
        {"example.com", GenericRegistryServer},
        {"EXAMPLE.COM", GenericRegistryServer},
        {"Example.Com", GenericRegistryServer},
        {"Example.Info", GenericRegistryServer},
        {"com", GenericRegistryServer},
        {"a.b.net", GenericRegistryServer},
        {"x.org", GenericRegistryServer},
        {"x.edu", GenericRegistryServer},
        {"x.biz", GenericRegistryServer},
        {"x.us", GenericRegistryServer},
        {"x.tv", GenericRegistryServer},
        {"x.cc", GenericRegistryServer},
        {"x.bz", GenericRegistryServer},
        {"example.ca", CanadaRegistryServer},
        {"example.jp", JapanRegistryServer},
        {"example.ru", RussiaRegistryServer},
        {"example.au", AustraliaRegistryServer},
        {"example.th", ThailandRegistryServer},
        {"example.co.uk", EuropeRegistryServer},
        {"example.de", Country("de")},
        {"EXAMPLE.DE", Country("de")},
        {"localhost", Country("localhost")},
        {"example.com ", Country("com ")},
        {"caf\xe9.\xc9T", Country("\xc9t")}, // only A to Z change case
        {"", ""},
        {"example.com.", ""},
        {".", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WhoisServerForDomain(c.domain), c.server) << '"' << c.domain << '"';
}

// IndexOfText compares exactly, with no case folding or trimming, returns the first matching index
// and returns -1 when nothing matches; the empty string is itself entry 0 of TopLevelDomains.
TEST(WhoisServerChoice, IndexOfTextIsExact) {
    EXPECT_EQ(TopLevelDomains.size(), 17u);
    EXPECT_EQ(IndexOfText("", TopLevelDomains), 0);
    EXPECT_EQ(IndexOfText("com", TopLevelDomains), 1);
    EXPECT_EQ(IndexOfText("uk", TopLevelDomains), 16);
    EXPECT_EQ(IndexOfText("COM", TopLevelDomains), -1);
    EXPECT_EQ(IndexOfText("com ", TopLevelDomains), -1);
    EXPECT_EQ(IndexOfText("a", std::vector<std::string>{"b", "a", "a"}), 1);
    EXPECT_EQ(IndexOfText("a", std::vector<std::string>{}), -1);
}

} // namespace
