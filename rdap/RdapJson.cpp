#include "RdapJson.h"

#include <string>

#include "RdapErrors.h"

int JsonNestingDepth(std::string_view body, int most) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) {
                deepest = depth;
                if (deepest > most)
                    return deepest;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

size_t JsonTreeBytes(std::string_view body, size_t most) {
    // What the parsed tree holds for each piece of text, malloc's rounding included: a value's
    // place in its array or member (counted three times over, for the copy a growing array
    // makes), an array's or object's own block, an object member's node and key, a string's
    // block when it is too long to be kept inline.
    constexpr size_t kSlot = 3 * 16, kContainer = 64, kMember = 96, kString = 32;
    size_t bytes = 0;
    bool bare = false; // inside a number or a literal
    for (size_t i = 0; i < body.size() && bytes <= most; ++i) {
        const char c = body[i];
        if (c == '"') {
            const size_t start = i + 1;
            for (++i; i < body.size() && body[i] != '"'; ++i)
                if (body[i] == '\\')
                    ++i;
            const size_t length = i - start;
            bytes += kSlot + (length > 15 ? kString + length + 1 : 0);
            bare = false;
        } else if (c == '[' || c == '{') {
            bytes += kSlot + kContainer;
            bare = false;
        } else if (c == ':') {
            bytes += kMember;
            bare = false;
        } else if (c == ']' || c == '}' || c == ',' || c == ' ' || c == '\t' || c == '\n' ||
                   c == '\r') {
            bare = false;
        } else if (!bare) {
            bytes += kSlot;
            bare = true;
        }
    }
    return bytes;
}

nlohmann::json ParseRdapJson(std::string_view body, int maxDepth, const std::string& source,
                             size_t maxTreeBytes) {
    if (JsonNestingDepth(body, maxDepth) > maxDepth)
        throw RdapFetchError("The answer from " + source + " nests deeper than " +
                             std::to_string(maxDepth) + " levels; it is not shown.");
    if (JsonTreeBytes(body, maxTreeBytes) > maxTreeBytes)
        throw RdapFetchError("The answer from " + source + " would take more than " +
                             std::to_string(maxTreeBytes / (1024 * 1024)) +
                             " MiB to hold; it is not shown.");
    nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
    if (document.is_discarded())
        throw RdapFetchError("The answer from " + source + " is not valid JSON.");
    return document;
}
