#include "RdapBootstrapCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "UniqueFd.h"

// A cache file is one line of JSON that describes the copy, then the server's text as it came.

namespace {

// Every missing folder of `path`, mode 0700 for those made here.
bool MakeFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

std::string RdapCacheDirectory() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return std::string(xdg) + "/sondrel/rdap";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.cache/sondrel/rdap";
    return {};
}

std::optional<CachedBootstrap> ReadCachedBootstrap(const std::string& directory,
                                                   const std::string& file) {
    if (directory.empty())
        return std::nullopt;
    std::ifstream in(directory + "/" + file, std::ios::binary);
    std::string head;
    if (!in || !std::getline(in, head))
        return std::nullopt;
    const nlohmann::json meta = nlohmann::json::parse(head, nullptr, false);
    if (!meta.is_object() || !meta.value("url", nlohmann::json()).is_string() ||
        !meta.value("fetched", nlohmann::json()).is_number_integer())
        return std::nullopt;
    CachedBootstrap entry;
    entry.url = meta["url"].get<std::string>();
    entry.fetched = meta["fetched"].get<int64_t>();
    if (meta.contains("etag") && meta["etag"].is_string())
        entry.etag = meta["etag"].get<std::string>();
    if (meta.contains("lastModified") && meta["lastModified"].is_string())
        entry.lastModified = meta["lastModified"].get<std::string>();
    std::ostringstream body;
    body << in.rdbuf();
    entry.body = body.str();
    return entry;
}

bool WriteCachedBootstrap(const std::string& directory, const std::string& file,
                          const CachedBootstrap& entry) {
    if (directory.empty() || !MakeFolders(directory))
        return false;
    nlohmann::json meta;
    meta["url"] = entry.url;
    meta["fetched"] = entry.fetched;
    meta["etag"] = entry.etag;
    meta["lastModified"] = entry.lastModified;
    const std::string head =
        meta.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";

    const std::string target = directory + "/" + file;
    std::string temp = target + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (fd.Get() < 0)
        return false;
    temp = name.data();
    const bool written = ::fchmod(fd.Get(), 0600) == 0 && WriteAll(fd.Get(), head) &&
                         WriteAll(fd.Get(), entry.body) && ::fsync(fd.Get()) == 0 && fd.Close();
    if (!written || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}
