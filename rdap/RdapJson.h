#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>

#include "RdapSettings.h"

// How deep the JSON text `body` nests (arrays and objects, strings skipped), reading no further
// than one level past `most`: so the depth of a hostile text is known before any parser
// recurses or allocates for it.
int JsonNestingDepth(std::string_view body, int most);

// About how much memory the parsed tree of the JSON text `body` would take, counting no further
// than just past `most`: a few bytes of text can cost a hundred once parsed ("[]," is an
// array), so the cost of a hostile text is known before any parser allocates for it.
size_t JsonTreeBytes(std::string_view body, size_t most);

// The document in `body`: throws RdapFetchError ("... is not valid JSON", "... nests deeper
// than N levels", "... would take more than N MiB to hold") naming `source`, the server it
// came from.
nlohmann::json ParseRdapJson(std::string_view body, int maxDepth, const std::string& source,
                             size_t maxTreeBytes = RdapMaxJsonTreeBytes);
