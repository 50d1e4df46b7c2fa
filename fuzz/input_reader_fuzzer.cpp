// libFuzzer target for the readers of typed text. Input: anything a user might type or paste.
// Every reader runs on it (and on its halves, for the readers of two parts). A finding is any
// crash, and any reading that breaks what its reader promises: a target's parts give back the
// text, an address read gives back the same address from its own text, a number or a block's
// length lies in its bounds and spells the digits typed, a host list holds each host once and
// no separator.
#include <cstddef>
#include <cstdint>
#include <string>

#include "AddressHelpers.h"
#include "AddressLiteral.h"
#include "DurationText.h"
#include "HostList.h"
#include "ListenAddress.h"
#include "NumberText.h"
#include "PrefixText.h"
#include "Target.h"
#include "TimeText.h"
#include "WhoisQueryText.h"

namespace {

void Require(bool condition) {
    if (!condition)
        __builtin_trap();
}

// An address read from text reads back from the text the lines show.
void RequireRoundTrip(const IpAddress& address) {
    Require(address.IsSet());
    IpAddress again;
    Require(ParseIpLiteral(address.Text(), again));
    Require(again == address);
}

void Literals(const std::string& text) {
    for (const IPv4Spelling spelling :
         {IPv4Spelling::DecimalQuad, IPv4Spelling::NumericForms, IPv4Spelling::InetAddr}) {
        for (const bool localhost : {false, true}) {
            IpAddress address;
            if (ReadIpLiteral(text, address, {spelling, localhost}))
                RequireRoundTrip(address);
        }
    }
    IpAddress address;
    if (LooksLikeIPv6Literal(text))
        Require(ParseIpLiteral(text, address));
    uint32_t quad = 0;
    if (ParseDecimalQuad(text, quad))
        Require(ParseIpLiteral(text, address) && address == IpAddress::FromV4(quad));
}

void Targets(const std::string& text) {
    const Target target = ReadTarget(text);
    const char* dots = target.form == Target::Form::WholeRange ? "...."
                       : target.form == Target::Form::Range    ? "..."
                                                               : "";
    Require(target.hostPart + dots + target.rangeTail == text);
    Require(target.IsRange() || target.rangeTail.empty());
    if (target.address.IsSet())
        RequireRoundTrip(target.address);
    const Target host = ReadHostTarget(text);
    Require(!host.IsRange() && host.hostPart == text);
}

// The digits typed, their leading zeros aside.
std::string Significant(const std::string& digits) {
    const size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? "0" : digits.substr(first);
}

void Numbers(const std::string& text) {
    if (const auto n = ReadWholeNumber(text, 0, INT64_MAX / 10))
        Require(std::to_string(*n) == Significant(text));
    if (const auto n = ReadWholeNumber(text, 5, 500))
        Require(*n >= 5 && *n <= 500);
    if (const auto port = ReadPort(text))
        Require(*port >= 1 && std::to_string(*port) == Significant(text));
    if (const auto count = ReadCount(text))
        Require(*count >= 1 && *count <= 999'999'999);
    if (const auto value = ReadDecimal(text, 100))
        Require(*value >= 0 && *value <= 100 &&
                text.find_first_not_of("0123456789.") == std::string::npos);
    if (const auto ms = ReadDuration(text))
        Require(*ms > 0 && *ms % 1000 == 0 && *ms <= 36'500 * 86'400'000LL);
    if (const auto ms = ReadSeconds(text))
        Require(*ms >= 0 && *ms <= 9'999'999);
    ReadTimePoint(text);
}

void Hosts(const std::string& text) {
    const std::vector<std::string> hosts = SplitHostList(text);
    for (size_t i = 0; i < hosts.size(); ++i) {
        Require(!hosts[i].empty() && hosts[i].find_first_of(",; \t\n\v\f\r") == std::string::npos);
        Require(text.find(hosts[i]) != std::string::npos);
        for (size_t j = 0; j < i; ++j)
            Require(hosts[j] != hosts[i]);
    }
}

void Prefixes(const std::string& text) {
    if (const auto prefix = ReadPrefix(text)) {
        RequireRoundTrip(prefix->address);
        Require(prefix->length >= 0 && prefix->length <= (prefix->address.IsIPv6() ? 128 : 32));
    }
}

void Listen(const std::string& text) {
    const ListenRead read = ReadListenAddress(text, IpAddress::FromV4(0));
    if (read.fault == ListenRead::Fault::None)
        Require(read.address.IsSet());
}

void Texts(const std::string& text) {
    const std::string query = NormaliseWhoisQuery(text);
    Require(query.find_first_of("\r\n") == std::string::npos);
    IsIPv6Address(text);
    IsDottedQuad(text);
    IsInetAddress(text);
    IsAllDigits(text);
    Require(SameHostAddress(text, text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) // nobody types more; the readers are linear anyway
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    Literals(text);
    Targets(text);
    Numbers(text);
    Hosts(text);
    Prefixes(text);
    Listen(text);
    Texts(text);
    // Two parts of one text, as a pair of addresses is compared.
    const std::string a = text.substr(0, size / 2), b = text.substr(size / 2);
    Require(SameHostAddress(a, b) == SameHostAddress(b, a));
    return 0;
}
