#pragma once

#include <cstdint>
#include <optional>
#include <string>

// One bootstrap file as fetched: where from, when, the validators the server gave for asking
// again, and its text.
struct CachedBootstrap {
    std::string url;
    int64_t fetched = 0; // seconds since the epoch
    std::string etag;
    std::string lastModified;
    std::string body;
};

// The user's cache folder for the bootstrap files: $XDG_CACHE_HOME/sondrel/rdap, or
// ~/.cache/sondrel/rdap; empty when neither variable gives an absolute folder.
std::string RdapCacheDirectory();

// The cached copy of `file` in `directory`, or nothing when there is none or it cannot be
// read as one.
std::optional<CachedBootstrap> ReadCachedBootstrap(const std::string& directory,
                                                   const std::string& file);

// Writes `entry` as `file` in `directory` (made with its parents, private to the user, when
// missing): into a temporary file of mode 0600 beside it, renamed over the old copy only once
// written whole, so a reader never sees half a file. False when it could not be written; the
// lookup goes on without a cache then.
bool WriteCachedBootstrap(const std::string& directory, const std::string& file,
                          const CachedBootstrap& entry);
