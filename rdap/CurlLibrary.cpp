/*
 * Loads libcurl at run time on the first call to Curl(), binds each needed function by name, and
 * runs curl's global init once. The resulting table is cached, under a mutex, for every later
 * call. A failure caches nothing, so the next call tries again.
 */
#include "CurlLibrary.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "RdapErrors.h"

namespace {

// Serialises loading, so two threads never bind at once and global_init never runs twice.
std::mutex loadMutex;
CurlLibrary* loaded = nullptr;

template <typename Function> void Bind(void* library, Function& function, const char* name) {
    void* symbol = ::dlsym(library, name);
    if (symbol == nullptr)
        throw RdapFetchError(std::string("The HTTPS client could not be started: ") +
                             CurlLibraryName + " lacks " + name + ".");
    function = reinterpret_cast<Function>(symbol);
}

} // namespace

const CurlLibrary& Curl() {
    const std::lock_guard<std::mutex> lock(loadMutex);
    if (loaded != nullptr)
        return *loaded;
    // RTLD_NOW resolves the library's symbols at load, so a missing dependency fails here rather
    // than at a later call.
    void* library = ::dlopen(CurlLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = ::dlerror();
        throw RdapFetchError(std::string("The HTTPS client could not be started: ") +
                             (why != nullptr ? why : CurlLibraryName) + ".");
    }
    // The table is static, so the returned reference stays valid for the whole process.
    static CurlLibrary curl{};
    // If any bind throws, the handle is closed and the RdapFetchError rethrown. `loaded` stays
    // null, so a partly filled table is never returned.
    try {
        Bind(library, curl.global_init, "curl_global_init");
        Bind(library, curl.easy_init, "curl_easy_init");
        Bind(library, curl.easy_cleanup, "curl_easy_cleanup");
        Bind(library, curl.easy_setopt, "curl_easy_setopt");
        Bind(library, curl.easy_getinfo, "curl_easy_getinfo");
        Bind(library, curl.easy_strerror, "curl_easy_strerror");
        Bind(library, curl.multi_init, "curl_multi_init");
        Bind(library, curl.multi_cleanup, "curl_multi_cleanup");
        Bind(library, curl.multi_setopt, "curl_multi_setopt");
        Bind(library, curl.multi_add_handle, "curl_multi_add_handle");
        Bind(library, curl.multi_remove_handle, "curl_multi_remove_handle");
        Bind(library, curl.multi_socket_action, "curl_multi_socket_action");
        Bind(library, curl.multi_info_read, "curl_multi_info_read");
        Bind(library, curl.multi_timeout, "curl_multi_timeout");
        Bind(library, curl.slist_append, "curl_slist_append");
        Bind(library, curl.slist_free_all, "curl_slist_free_all");
    } catch (...) {
        ::dlclose(library);
        throw;
    }
    // Once, before any other call, as libcurl asks; the library stays loaded from here on.
    curl.global_init(CURL_GLOBAL_DEFAULT);
    // This is set only after global_init, so no caller sees a library that has not been
    // initialised.
    loaded = &curl;
    return *loaded;
}
