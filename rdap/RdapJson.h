#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

// How deep the JSON text `body` nests (arrays and objects, strings skipped), reading no further
// than one level past `most`: so the depth of a hostile text is known before any parser
// recurses or allocates for it.
int JsonNestingDepth(std::string_view body, int most);

// The document in `body`: throws RdapFetchError ("... is not JSON: ...", "... nests deeper
// than N levels") naming `source`, the server it came from.
nlohmann::json ParseRdapJson(std::string_view body, int maxDepth, const std::string& source);
