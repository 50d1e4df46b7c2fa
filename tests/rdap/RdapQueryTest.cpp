// What a typed query becomes, which service the bootstrap files give it, the nesting bound,
// and the bootstrap cache's files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "RdapBootstrap.h"
#include "RdapBootstrapCache.h"
#include "RdapErrors.h"
#include "RdapJson.h"
#include "RdapQuery.h"

namespace {

using nlohmann::json;

struct QueryCase {
    const char* typed;
    RdapQueryKind kind;
    const char* path;
};

TEST(RdapQuery, Classification) {
    const QueryCase cases[] = {
        {"example.com", RdapQueryKind::Domain, "domain/example.com"},
        {"  HTTPS://www.Example.COM./about?x#y \r\nignored", RdapQueryKind::Domain,
         "domain/example.com"},
        {"www.www.example.com", RdapQueryKind::Domain, "domain/www.example.com"},
        {"Bücher.Example", RdapQueryKind::Domain, "domain/xn--bcher-kva.example"},
        {"xn--bcher-kva.example", RdapQueryKind::Domain, "domain/xn--bcher-kva.example"},
        {"198.51.100.7", RdapQueryKind::IPv4, "ip/198.51.100.7"},
        {"198.51.100.77/24", RdapQueryKind::IPv4, "ip/198.51.100.0/24"},
        {"2001:DB8:0:0::1", RdapQueryKind::IPv6, "ip/2001:db8::1"},
        {"[2001:db8::1]", RdapQueryKind::IPv6, "ip/2001:db8::1"},
        {"2001:db8:ab::/32", RdapQueryKind::IPv6, "ip/2001:db8::/32"},
        {"AS64500", RdapQueryKind::AutNum, "autnum/64500"},
        {"64500", RdapQueryKind::AutNum, "autnum/64500"},
        {"as4294967295", RdapQueryKind::AutNum, "autnum/4294967295"},
    };
    // The typed text is streamed after each check so that a failing case names its own input.
    for (const auto& c : cases) {
        const RdapQuery q = ParseRdapQuery(c.typed);
        EXPECT_EQ(q.kind, c.kind) << c.typed;
        EXPECT_EQ(q.Path(), c.path) << c.typed;
    }
    // Label writes the AS prefix in capitals, and a prefix length is kept in its own field rather
    // than only in the path.
    EXPECT_EQ(ParseRdapQuery("as64500").Label(), "AS64500");
    EXPECT_EQ(ParseRdapQuery("198.51.100.0/24").prefixLength, 24);
}

TEST(RdapQuery, InputErrors) {
    // Each input is rejected: 4294967296 is one past the largest 32-bit AS number, /33 and /129
    // exceed the address widths, and a zone index, a port or bytes that are not UTF-8 all fail.
    for (const char* typed :
         {"", "   ", "exa mple.com", "-bad.example", "bad-.example", "a..b", "under_score.example",
          "198.51.100.0/33", "2001:db8::/129", "as4294967296", "as-1", "fe80::1%1",
          "example.com:8080", "\xff\xfe.example"}) {
        EXPECT_THROW(ParseRdapQuery(typed), RdapInputError) << typed;
    }
    // The loop above already checks that the error is thrown; this block checks only the wording
    // of its message.
    try {
        ParseRdapQuery("exa mple.com");
    } catch (const RdapInputError& e) {
        EXPECT_STREQ(e.what(),
                     "'exa mple.com' is not a domain name, an IP address or prefix, or an AS "
                     "number.");
    }
}

// Wraps a services array in the shape of a bootstrap file, with version and services members.
json Registry(const json& services) {
    return {{"version", "1.0"}, {"services", services}};
}

TEST(RdapBootstrap, LongestMatchAndHttpsOnly) {
    // Besides the usable entries, this file holds http-only URLs, an entry that is only a string,
    // and an entry whose members are of the wrong types. The cases expect the http URLs to be
    // dropped and the malformed entries to match nothing.
    const json dns = Registry({
        json::array({{"com", "net"}, {"http://plain.example/", "https://com.example/v1"}}),
        {{"example.com"}, {"https://sub.example/"}},
        {{"org"}, {"http://only-plain.example/"}},
        {{"lab"}, {"https://lab.example/"}},
        "not an entry",
        {{1, "broken"}, 7},
    });
    const json ipv4 = Registry({{{"198.0.0.0/8"}, {"https://wide.example/"}},
                                {{"198.51.100.0/24"}, {"https://narrow.example/"}},
                                {{"bad/prefix", "203.0.113.0/99"}, {"https://bad.example/"}}});
    const json ipv6 = Registry({{{"2001:db8::/32"}, {"https://v6.example/"}},
                                {{"2001:db8:1::/48"}, {"https://v6-narrow.example/"}}});
    // The three ranges are nested inside one another: the single number lies inside 64496-64511,
    // which lies inside 1-4294967295.
    const json asn = Registry({{{"64496-64511"}, {"https://doc.example/"}},
                               {{"64500"}, {"https://one.example/"}},
                               {{"1-4294967295"}, {"https://all.example/"}}});
    // The Case holds a reference to its registry, so the json values above must outlive the table.
    struct Case {
        const json& registry;
        const char* query;
        std::vector<std::string> urls;
    };
    const Case cases[] = {
        {dns, "a.example.com", {"https://sub.example/"}},
        {dns, "example.com", {"https://sub.example/"}},
        {dns, "other.com", {"https://com.example/v1/"}},
        {dns, "notexample.com", {"https://com.example/v1/"}},
        {dns, "example.org", {}},
        {dns, "example.invalid", {}},
        {dns, "registry.lab", {"https://lab.example/"}},
        {ipv4, "198.51.100.9", {"https://narrow.example/"}},
        {ipv4, "198.51.0.0/16", {"https://wide.example/"}},
        {ipv4, "203.0.113.1", {}},
        {ipv6, "2001:db8:1::5", {"https://v6-narrow.example/"}},
        {ipv6, "2001:db8:2::/48", {"https://v6.example/"}},
        {ipv6, "2001:db9::1", {}},
        {asn, "AS64500", {"https://one.example/"}},
        {asn, "64501", {"https://doc.example/"}},
        {asn, "70000", {"https://all.example/"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindRdapServices(c.registry, ParseRdapQuery(c.query)), c.urls) << c.query;
    // A file that is not an object, or whose services member is not an array, yields no services
    // rather than an exception.
    EXPECT_TRUE(FindRdapServices(json::array(), ParseRdapQuery("example.com")).empty());
    EXPECT_TRUE(FindRdapServices({{"services", "none"}}, ParseRdapQuery("example.com")).empty());
    // For a domain, the unregistered label is its last label with a leading dot; for an AS number,
    // it is the AS label.
    EXPECT_EQ(UnregisteredLabel(ParseRdapQuery("www.example.invalid")), ".invalid");
    EXPECT_EQ(UnregisteredLabel(ParseRdapQuery("as1")), "AS1");
}

// A large file whose URLs are all unusable: matching reads the stop request as it goes, and
// each service's URLs are read once (the stop check counts every entry and URL it passes).
TEST(RdapBootstrap, MatchingIsOnePassAndCanBeStopped) {
    // The first service lists 40001 names, 1 to 50 x's plus ".com" and then "com" itself, against
    // 40000 http URLs. Its "com" entry matches but has no https URL, so the answer must come from
    // the second service.
    constexpr int kEntries = 40000;
    json entries = json::array(), urls = json::array();
    for (int i = 0; i < kEntries; ++i) {
        entries.push_back(std::string(size_t(i % 50 + 1), 'x') + ".com");
        urls.push_back("http://plain" + std::to_string(i) + ".example/");
    }
    entries.push_back("com");
    const json dns = Registry({{entries, urls}, {{"com"}, {"https://com.example/"}}});
    size_t checks = 0;
    // The callback returns false, which lets matching continue; each call only counts.
    EXPECT_EQ(FindRdapServices(dns, ParseRdapQuery("a.com"),
                               [&] {
                                   ++checks;
                                   return false;
                               }),
              std::vector<std::string>{"https://com.example/"});
    // One read every 4096 of the 80001 entries and URLs passed.
    EXPECT_EQ(checks, size_t(2 * kEntries + 2) / 4096);
    // A callback that asks to stop at its first call makes matching throw RdapStopped.
    EXPECT_THROW(FindRdapServices(dns, ParseRdapQuery("a.com"), [] { return true; }), RdapStopped);
}

// What parsing would cost is known first: a text within the size bound that would take too
// much memory as a tree is refused; real answers of the same size are read.
TEST(RdapJson, TreeCostBound) {
    // This builds about 3 MB of text: 1,000,001 empty arrays inside one array.
    std::string arrays = "[";
    for (int i = 0; i < 1000000; ++i)
        arrays += "[],";
    arrays += "[]]";
    // Going by the estimate for "[]" below (112 bytes), a million empty arrays come to roughly 112
    // MB, well over the bound.
    EXPECT_GT(JsonTreeBytes(arrays, RdapMaxJsonTreeBytes), RdapMaxJsonTreeBytes);
    // Parsing is expected to be refused with the memory message before any tree is built; if it
    // parses, the test fails.
    try {
        ParseRdapJson(arrays, 64, "lab");
        ADD_FAILURE() << "parsed";
    } catch (const RdapFetchError& e) {
        EXPECT_STREQ(e.what(), "The answer from lab would take more than 40 MiB to hold; it is "
                               "not shown.");
    }
    // Sixty thousand strings of about 100 characters each: a realistic answer of similar size,
    // whose estimate must stay under three times its text length.
    json lines = json::array();
    for (int i = 0; i < 60000; ++i)
        lines.push_back("line " + std::to_string(i) + " " + std::string(90, 'x'));
    const std::string text = json{{"remarks", {{{"description", lines}}}}}.dump();
    EXPECT_LT(JsonTreeBytes(text, RdapMaxJsonTreeBytes), 3 * text.size());
    EXPECT_EQ(ParseRdapJson(text, 64, "lab")["remarks"][0]["description"].size(), 60000u);
    // Estimates: an empty array, an object member, a short and a long string, numbers.
    EXPECT_EQ(JsonTreeBytes("[]", 1000), 48u + 64u);
    EXPECT_EQ(JsonTreeBytes(R"({"a":1})", 1000), 112u + 48u + 96u + 48u);
    EXPECT_EQ(JsonTreeBytes(R"(["0123456789abcdef"])", 1000), 112u + 48u + 32u + 17u);
    EXPECT_EQ(JsonTreeBytes("[1.5e3, -2, true]", 1000), 112u + 3 * 48u);
}

TEST(RdapJson, NestingBound) {
    // The depth counter never reports more than the bound plus one: 65 brackets give 65, and so do
    // a million.
    const std::string deep = std::string(65, '[') + std::string(65, ']');
    EXPECT_EQ(JsonNestingDepth(deep, 64), 65);
    EXPECT_EQ(JsonNestingDepth(std::string(64, '[') + std::string(64, ']'), 64), 64);
    // Brackets inside strings, escaped quotes among them, do not count.
    EXPECT_EQ(JsonNestingDepth(R"({"a": "[[[\"{{{", "b": [{}]})", 64), 3);
    // A hostile text is not read past the bound.
    EXPECT_EQ(JsonNestingDepth(std::string(1000000, '['), 64), 65);
    // Too deep, truncated and non-JSON texts all surface as RdapFetchError, the kind the lookup
    // shows as one line.
    EXPECT_THROW(ParseRdapJson(deep, 64, "lab"), RdapFetchError);
    EXPECT_THROW(ParseRdapJson("{\"a\":", 64, "lab"), RdapFetchError);
    EXPECT_THROW(ParseRdapJson("<html>", 64, "lab"), RdapFetchError);
    EXPECT_EQ(ParseRdapJson(R"({"a":[1]})", 64, "lab")["a"][0], 1);
}

// Only what is ours alone is read: each planted thing is refused with its reason, quickly (a
// FIFO does not block, a link to a device is not followed).
TEST(RdapBootstrapCache, PlantedFilesAreRefused) {
    // mkdtemp gives the test a fresh folder, and the cache lives two levels below it.
    char name[] = "/tmp/sondrel-rdap-planted-XXXXXX";
    const std::string root = ::mkdtemp(name);
    const std::string folder = root + "/sondrel/rdap";
    // The fields are url, fetched time in seconds, etag, last-modified and body.
    const CachedBootstrap entry{"https://b.example/dns.json", 1765000000, "", "", "{}"};
    ASSERT_TRUE(WriteCachedBootstrap(folder, "dns.json", entry));
    const std::string good = folder + "/dns.json";
    // Creates the planted thing when the table is built and returns its name for the case.
    const auto plant = [&](const std::string& file, const std::function<void(std::string)>& make) {
        make(folder + "/" + file);
        return file;
    };
    const struct {
        std::string file, refused;
    } cases[] = {
        {plant("zero.json", [](std::string p) { ::symlink("/dev/zero", p.c_str()); }),
         "it is a link"},
        {plant("fifo.json", [](std::string p) { ::mkfifo(p.c_str(), 0600); }),
         "it is not a regular file"},
        {plant("other.json",
               [&](std::string p) {
                   std::filesystem::copy_file(good, p);
                   // Changing the owner to another uid needs the right to change owners, so the
                   // test must run with it.
                   ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
               }),
         "it belongs to another user"},
        {plant("large.json",
               [&](std::string p) {
                   std::filesystem::copy_file(good, p);
                   // The file is one byte over the size limit.
                   std::filesystem::resize_file(p, RdapMaxCacheFileBytes + 1);
               }),
         "it is larger than " + std::to_string(RdapMaxCacheFileBytes) + " bytes"},
        {plant("junk.json", [](std::string p) { std::ofstream(p) << "junk"; }),
         "it is not a cache file"},
        {"missing.json", ""},
    };
    for (const auto& c : cases) {
        std::string refused;
        EXPECT_FALSE(ReadCachedBootstrap(folder, c.file, RdapMaxCacheFileBytes, &refused));
        EXPECT_EQ(refused, c.refused) << c.file;
    }
    // A new copy replaces what was planted.
    ASSERT_TRUE(WriteCachedBootstrap(folder, "fifo.json", entry));
    EXPECT_TRUE(ReadCachedBootstrap(folder, "fifo.json"));

    // Folders others may write, or another user's, are not believed, nor written into.
    for (const std::string& dir : {folder, root + "/sondrel"}) {
        SCOPED_TRACE(dir);
        std::string refused;
        ::chmod(dir.c_str(), 0777);
        EXPECT_FALSE(ReadCachedBootstrap(folder, "dns.json", RdapMaxCacheFileBytes, &refused));
        EXPECT_EQ(refused, "others may write to the folder " + dir);
        EXPECT_FALSE(WriteCachedBootstrap(folder, "dns.json", entry));
        ::chmod(dir.c_str(), 0700);
        ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(ReadCachedBootstrap(folder, "dns.json", RdapMaxCacheFileBytes, &refused));
        EXPECT_EQ(refused, "the folder " + dir + " belongs to another user");
        ASSERT_EQ(::chown(dir.c_str(), ::geteuid(), ::getegid()), 0);
        EXPECT_TRUE(ReadCachedBootstrap(folder, "dns.json"));
    }
    std::filesystem::remove_all(root);
}

TEST(RdapBootstrapCache, FilesAreWrittenWholeAndPrivate) {
    char name[] = "/tmp/sondrel-rdap-cache-XXXXXX";
    const std::string root = ::mkdtemp(name);
    const std::string folder = root + "/deeper/sondrel/rdap";
    // The body holds a blank line and trailing text, so the read-back proves the format does not
    // end the body early.
    const CachedBootstrap entry{"https://b.example/dns.json", 1765000000, "\"tag\"",
                                "Mon, 01 Dec 2026 00:00:00 GMT", "{\"services\":[]}\n\n tail"};
    ASSERT_TRUE(WriteCachedBootstrap(folder, "dns.json", entry));
    const auto read = ReadCachedBootstrap(folder, "dns.json");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->url, entry.url);
    EXPECT_EQ(read->fetched, entry.fetched);
    EXPECT_EQ(read->etag, entry.etag);
    EXPECT_EQ(read->lastModified, entry.lastModified);
    // Every field is expected to come back byte for byte.
    EXPECT_EQ(read->body, entry.body);
    struct stat file {
    }, dir{};
    ASSERT_EQ(::stat((folder + "/dns.json").c_str(), &file), 0);
    ASSERT_EQ(::stat(folder.c_str(), &dir), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(dir.st_mode & 0777, 0700u);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);

    // A file without the cache's own form is refused, a missing one gives nothing, and an empty
    // folder path cannot be written.
    std::ofstream(folder + "/ipv4.json") << "not a cache file\n{}";
    EXPECT_FALSE(ReadCachedBootstrap(folder, "ipv4.json"));
    EXPECT_FALSE(ReadCachedBootstrap(folder, "asn.json"));
    EXPECT_FALSE(WriteCachedBootstrap("", "dns.json", entry));

    // A link above the cache's own two folders is the user's choice; a link in the place of
    // either is refused, and nothing is written through it.
    const std::string moved = root + "/moved";
    // Moving deeper aside and linking it back puts a link above the cache's two folders; reading
    // through it is expected to succeed.
    std::filesystem::rename(root + "/deeper", moved);
    std::filesystem::create_directory_symlink(moved, root + "/deeper");
    EXPECT_TRUE(ReadCachedBootstrap(folder, "dns.json"));
    std::string refused;
    // ipv4.json is removed first, so the existence check below proves that the refused write
    // created nothing.
    std::filesystem::remove(moved + "/sondrel/rdap/ipv4.json");
    std::filesystem::rename(moved + "/sondrel/rdap", moved + "/real");
    // Now the rdap folder itself is a link, which is expected to be refused for both reading and
    // writing.
    std::filesystem::create_directory_symlink(moved + "/real", moved + "/sondrel/rdap");
    EXPECT_FALSE(
        ReadCachedBootstrap(moved + "/sondrel/rdap", "dns.json", RdapMaxCacheFileBytes, &refused));
    EXPECT_EQ(refused, moved + "/sondrel/rdap is a link or not a folder");
    EXPECT_FALSE(WriteCachedBootstrap(moved + "/sondrel/rdap", "ipv4.json", entry));
    EXPECT_FALSE(std::filesystem::exists(moved + "/real/ipv4.json"));

    // An absolute XDG_CACHE_HOME is used as it stands; a relative one is ignored in favour of
    // HOME/.cache. These setenv calls change the environment for the rest of the test process.
    setenv("XDG_CACHE_HOME", "/somewhere", 1);
    EXPECT_EQ(RdapCacheDirectory(), "/somewhere/sondrel/rdap");
    setenv("XDG_CACHE_HOME", "relative", 1);
    setenv("HOME", "/home/user", 1);
    EXPECT_EQ(RdapCacheDirectory(), "/home/user/.cache/sondrel/rdap");
    std::filesystem::remove_all(root);
}

} // namespace
