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

nlohmann::json ParseRdapJson(std::string_view body, int maxDepth, const std::string& source) {
    if (JsonNestingDepth(body, maxDepth) > maxDepth)
        throw RdapFetchError("The answer from " + source + " nests deeper than " +
                             std::to_string(maxDepth) + " levels; it is not shown.");
    nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
    if (document.is_discarded())
        throw RdapFetchError("The answer from " + source + " is not valid JSON.");
    return document;
}
