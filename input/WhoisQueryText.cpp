#include "WhoisQueryText.h"

#include "AddressLiteral.h"

namespace {

bool IsSchemeChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Length of a leading "scheme://" (a letter, then letters, digits, "+", "-", "."), or 0.
size_t SchemeLength(const std::string& s) {
    const size_t colon = s.find("://");
    if (colon == std::string::npos || colon == 0 || !(s[0] >= 'a' && s[0] <= 'z'))
        return 0;
    for (size_t i = 0; i < colon; ++i)
        if (!IsSchemeChar(s[i]))
            return 0;
    return colon + 3;
}

} // namespace

std::string TrimLowBytes(const std::string& S) {
    size_t first = 0;
    size_t last = S.size();
    while (first < last && static_cast<unsigned char>(S[first]) <= 32)
        ++first;
    while (last > first && static_cast<unsigned char>(S[last - 1]) <= 32)
        --last;
    return S.substr(first, last - first);
}

std::string NormaliseWhoisQuery(const std::string& S) {
    std::string text = S;
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    text = TrimLowBytes(text);
    // One line is sent and nothing else: a pasted line end inside the text ends the query.
    text = TrimLowBytes(text.substr(0, text.find_first_of("\r\n")));
    // Users paste addresses from a browser: "https://" is as common as "http://" now.
    text.erase(0, SchemeLength(text));
    if (text.rfind("www.", 0) == 0)
        text.erase(0, 4);
    // "[2001:db8::1]", as in a URL, asks about the address inside.
    if (text.size() > 2 && text.front() == '[' && text.back() == ']' &&
        IsIPv6Address(text.substr(1, text.size() - 2)))
        text = text.substr(1, text.size() - 2);
    return text;
}

bool IsIPv6Address(const std::string& S) {
    // The plain text form: the reader's brackets and zone are not for a registry.
    return S.find_first_of("[]%") == std::string::npos && LooksLikeIPv6Literal(S);
}
