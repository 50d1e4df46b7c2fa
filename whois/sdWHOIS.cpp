/*
 * Chooses a WHOIS server from a domain's last label. The name is lowercased in ASCII only, and the
 * part after its last dot is matched exactly against TopLevelDomains. The position found selects a
 * registry constant.
 */
#include "sdWHOIS.h"

#include "WhoisSettings.h"

const std::array<std::string, 17> TopLevelDomains = {
    "",   "com",  "net", "org", "edu", "biz", "us", "tv", "cc",
    "bz", "info", "ca",  "jp",  "ru",  "au",  "th", "uk",
};

namespace {

template <class List> int IndexIn(const std::string& Text, const List& Texts) {
    for (size_t i = 0; i < Texts.size(); ++i)
        if (Texts[i] == Text)
            return int(i);
    return -1;
}

} // namespace

int IndexOfText(const std::string& Text, const std::vector<std::string>& Texts) {
    return IndexIn(Text, Texts);
}

int IndexOfText(const std::string& Text, const std::array<std::string, 17>& Texts) {
    return IndexIn(Text, Texts);
}

std::string WhoisServerForDomain(const std::string& Domain) {
    std::string lowered = Domain;
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');

    std::string result = GenericRegistryServer;
    const size_t dot = lowered.rfind('.');
    // With no dot the whole name is the label. "example.CA" lowers to the label "ca", position 11,
    // the Canada server; "com" alone gives position 1, the generic one.
    const std::string tld = dot == std::string::npos ? lowered : lowered.substr(dot + 1);
    const int position = IndexOfText(tld, TopLevelDomains);
    switch (position) {
    // A trailing dot or an empty name leaves an empty label, which gives no server.
    case 0:
        result.clear();
        break;
    case 11:
        result = CanadaRegistryServer;
        break;
    case 12:
        result = JapanRegistryServer;
        break;
    case 13:
        result = RussiaRegistryServer;
        break;
    case 14:
        result = AustraliaRegistryServer;
        break;
    case 15:
        result = ThailandRegistryServer;
        break;
    case 16:
        result = EuropeRegistryServer;
        break;
    // An unlisted label is appended to CountryServerPrefix.
    case -1:
        result = std::string(CountryServerPrefix) + tld;
        break;
    default: // 1 to 10: the generic registry
        break;
    }
    return result;
}
