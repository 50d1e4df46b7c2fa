#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "RdapSettings.h"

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

// The most a cache file may hold: the largest answer and a line that describes it.
inline constexpr size_t RdapMaxCacheFileBytes = RdapMaxAnswerBytes + 64 * 1024;

// The cached copy of `file` in `directory`, or nothing when there is none or it cannot be used.
// Only what is ours alone is believed: the folder and its parent must be real folders (not
// links) of our user that nobody else may write, and the file a regular file of our user of at
// most `maxBytes`, opened without following a link and without blocking (so a FIFO or a device
// in its place is never read). When something is there but is not used, `refused` (when given)
// says why ("it is a link", "it belongs to another user", ...); it stays empty when there is
// simply no copy.
std::optional<CachedBootstrap> ReadCachedBootstrap(const std::string& directory,
                                                   const std::string& file,
                                                   size_t maxBytes = RdapMaxCacheFileBytes,
                                                   std::string* refused = nullptr);

// Writes `entry` as `file` in `directory` (made with its parents, private to the user, when
// missing): into a temporary file of mode 0600 beside it, renamed over the old copy only once
// written whole, so a reader never sees half a file. Nothing is written into a folder that
// reading would not believe (a link, another user's, one others may write). False when it
// could not be written; the lookup goes on without a cache then.
bool WriteCachedBootstrap(const std::string& directory, const std::string& file,
                          const CachedBootstrap& entry);
