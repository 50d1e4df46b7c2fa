#include "RdapBootstrap.h"

#include <arpa/inet.h>

#include <cstdlib>

namespace {

using nlohmann::json;

// The HTTPS URLs of one service entry, each ending in "/".
std::vector<std::string> HttpsUrls(const json& urls) {
    std::vector<std::string> out;
    if (!urls.is_array())
        return out;
    for (const auto& u : urls) {
        if (!u.is_string())
            continue;
        std::string url = u.get<std::string>();
        if (url.rfind("https://", 0) != 0)
            continue;
        if (url.back() != '/')
            url += '/';
        out.push_back(url);
    }
    return out;
}

template <typename Match> std::vector<std::string> Best(const json& registry, Match match) {
    std::vector<std::string> best;
    int bestScore = -1;
    if (!registry.is_object() || !registry.contains("services") || !registry["services"].is_array())
        return best;
    for (const auto& service : registry["services"]) {
        if (!service.is_array() || service.size() < 2 || !service[0].is_array())
            continue;
        for (const auto& entry : service[0]) {
            if (!entry.is_string())
                continue;
            const int score = match(entry.get<std::string>());
            if (score > bestScore) {
                std::vector<std::string> urls = HttpsUrls(service[1]);
                if (!urls.empty()) {
                    bestScore = score;
                    best = std::move(urls);
                }
            }
        }
    }
    return best;
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// The number of labels of `entry` when `name` is it or ends in "." + it, else -1.
int DomainScore(const std::string& name, std::string entry) {
    entry = Lower(entry);
    if (!entry.empty() && entry.back() == '.')
        entry.pop_back();
    if (entry.empty())
        return -1;
    if (name != entry && !(name.size() > entry.size() && name.ends_with("." + entry) &&
                           name[name.size() - entry.size() - 1] == '.'))
        return -1;
    int labels = 1;
    for (const char c : entry)
        labels += c == '.';
    return labels;
}

// The prefix length of `entry` when it holds the whole query prefix, else -1.
int PrefixScore(const RdapQuery& q, const std::string& entry) {
    const size_t slash = entry.find('/');
    if (slash == std::string::npos)
        return -1;
    unsigned char bytes[16] = {};
    const int family = q.kind == RdapQueryKind::IPv4 ? AF_INET : AF_INET6;
    if (::inet_pton(family, entry.substr(0, slash).c_str(), bytes) != 1)
        return -1;
    const std::string lengthText = entry.substr(slash + 1);
    if (lengthText.empty() || lengthText.size() > 3 ||
        lengthText.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    const int length = std::atoi(lengthText.c_str());
    if (length > int(q.addressBytes.size()) * 8 || length > q.prefixLength)
        return -1;
    for (int i = 0; i < length; ++i) {
        const uint8_t bit = uint8_t(0x80u >> (i % 8));
        if ((bytes[i / 8] & bit) != (uint8_t(q.addressBytes[size_t(i / 8)]) & bit))
            return -1;
    }
    return length;
}

bool ReadNumber(const std::string& s, unsigned long long& n) {
    if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    n = std::strtoull(s.c_str(), nullptr, 10);
    return true;
}

// A range "64496-64511" (or one number) holding the query: the narrower, the better.
int AsScore(uint32_t number, const std::string& entry) {
    const size_t dash = entry.find('-');
    unsigned long long low = 0, high = 0;
    if (!ReadNumber(entry.substr(0, dash), low))
        return -1;
    high = low;
    if (dash != std::string::npos && !ReadNumber(entry.substr(dash + 1), high))
        return -1;
    if (number < low || number > high)
        return -1;
    const unsigned long long width = high - low;
    return width >= 0x7FFFFFFFull ? 0 : int(0x7FFFFFFF - width);
}

} // namespace

std::string BootstrapFileName(RdapQueryKind kind) {
    switch (kind) {
    case RdapQueryKind::Domain:
        return "dns.json";
    case RdapQueryKind::IPv4:
        return "ipv4.json";
    case RdapQueryKind::IPv6:
        return "ipv6.json";
    case RdapQueryKind::AutNum:
        return "asn.json";
    }
    return "dns.json";
}

std::vector<std::string> FindRdapServices(const nlohmann::json& registry, const RdapQuery& q) {
    switch (q.kind) {
    case RdapQueryKind::Domain:
        return Best(registry, [&](const std::string& e) { return DomainScore(q.text, e); });
    case RdapQueryKind::IPv4:
    case RdapQueryKind::IPv6:
        return Best(registry, [&](const std::string& e) { return PrefixScore(q, e); });
    case RdapQueryKind::AutNum:
        return Best(registry, [&](const std::string& e) { return AsScore(q.asNumber, e); });
    }
    return {};
}

std::string UnregisteredLabel(const RdapQuery& query) {
    if (query.kind == RdapQueryKind::Domain)
        return "." + query.text.substr(query.text.rfind('.') + 1);
    return query.Label();
}
