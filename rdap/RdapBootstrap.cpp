#include "RdapBootstrap.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "PrefixText.h"
#include "RdapErrors.h"

namespace {

using nlohmann::json;

// How often matching reads the stop request: a few milliseconds of entries.
constexpr size_t kStopCheckEvery = 4096;

// The HTTPS URLs of one service entry, each ending in "/".
std::vector<std::string> HttpsUrls(const json& urls, const std::function<bool()>& stop,
                                   size_t& seen) {
    std::vector<std::string> out;
    if (!urls.is_array())
        return out;
    for (const auto& u : urls) {
        if (++seen % kStopCheckEvery == 0 && stop && stop())
            throw RdapStopped();
        if (!u.is_string())
            continue;
        const std::string& text = u.get_ref<const std::string&>();
        if (text.rfind("https://", 0) != 0)
            continue;
        std::string url = text;
        if (url.back() != '/')
            url += '/';
        out.push_back(url);
    }
    return out;
}

// The service whose entry matches best. Each service's HTTPS URLs are worked out once, and only
// when one of its entries beats the best so far: the cost is one pass over the file, whatever
// its shape (a file of many entries whose URLs are all unusable once cost their product).
template <typename Match>
std::vector<std::string> Best(const json& registry, Match match,
                              const std::function<bool()>& stop) {
    std::vector<std::string> best;
    int bestScore = -1;
    if (!registry.is_object())
        return best;
    const auto services = registry.find("services");
    if (services == registry.end() || !services->is_array())
        return best;
    size_t seen = 0;
    for (const auto& service : *services) {
        if (!service.is_array() || service.size() < 2 || !service[0].is_array())
            continue;
        int serviceScore = -1;
        for (const auto& entry : service[0]) {
            if (++seen % kStopCheckEvery == 0 && stop && stop())
                throw RdapStopped();
            if (entry.is_string())
                serviceScore = std::max(serviceScore, match(entry.get_ref<const std::string&>()));
        }
        if (serviceScore > bestScore) {
            std::vector<std::string> urls = HttpsUrls(service[1], stop, seen);
            if (!urls.empty()) {
                bestScore = serviceScore;
                best = std::move(urls);
            }
        }
    }
    return best;
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The number of labels of `entry` when `name` is it or ends in "." + it, else -1.
int DomainScore(const std::string& name, std::string_view entry) {
    if (!entry.empty() && entry.back() == '.')
        entry.remove_suffix(1);
    if (entry.empty() || entry.size() > name.size())
        return -1;
    const size_t start = name.size() - entry.size();
    if (start > 0 && name[start - 1] != '.')
        return -1;
    for (size_t i = 0; i < entry.size(); ++i)
        if (Lower(entry[i]) != name[start + i])
            return -1;
    int labels = 1;
    for (const char c : entry)
        labels += c == '.';
    return labels;
}

// The prefix length of `entry` when it holds the whole query prefix, else -1.
int PrefixScore(const RdapQuery& q, const std::string& entry) {
    const std::optional<AddressPrefix> prefix = ReadPrefix(entry);
    const int family = q.kind == RdapQueryKind::IPv4 ? AF_INET : AF_INET6;
    if (!prefix || prefix->address.Family() != family)
        return -1;
    unsigned char bytes[16] = {};
    if (family == AF_INET)
        std::memcpy(bytes, &prefix->address.V4().sin_addr, 4);
    else
        std::memcpy(bytes, &prefix->address.V6().sin6_addr, 16);
    const int length = prefix->length;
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

std::vector<std::string> FindRdapServices(const nlohmann::json& registry, const RdapQuery& q,
                                          const std::function<bool()>& stop) {
    switch (q.kind) {
    case RdapQueryKind::Domain:
        return Best(
            registry, [&](const std::string& e) { return DomainScore(q.text, e); }, stop);
    case RdapQueryKind::IPv4:
    case RdapQueryKind::IPv6:
        return Best(
            registry, [&](const std::string& e) { return PrefixScore(q, e); }, stop);
    case RdapQueryKind::AutNum:
        return Best(
            registry, [&](const std::string& e) { return AsScore(q.asNumber, e); }, stop);
    }
    return {};
}

std::string UnregisteredLabel(const RdapQuery& query) {
    if (query.kind == RdapQueryKind::Domain)
        return "." + query.text.substr(query.text.rfind('.') + 1);
    return query.Label();
}
