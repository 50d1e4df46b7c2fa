#pragma once

#include <curl/curl.h>

// libcurl's functions the HTTPS client calls, from the library loaded on the first lookup: a
// run that never looks anything up in RDAP pays nothing for libcurl and its TLS libraries at
// start (some 8 ms and 5 MiB), and the programs do not need it to start at all. Only the
// header's types and constants are used at build time.
struct CurlLibrary {
    CURLcode (*global_init)(long flags);
    CURL* (*easy_init)();
    void (*easy_cleanup)(CURL* easy);
    CURLcode (*easy_setopt)(CURL* easy, CURLoption option, ...);
    CURLcode (*easy_getinfo)(CURL* easy, CURLINFO info, ...);
    const char* (*easy_strerror)(CURLcode code);
    CURLM* (*multi_init)();
    CURLMcode (*multi_cleanup)(CURLM* multi);
    CURLMcode (*multi_setopt)(CURLM* multi, CURLMoption option, ...);
    CURLMcode (*multi_add_handle)(CURLM* multi, CURL* easy);
    CURLMcode (*multi_remove_handle)(CURLM* multi, CURL* easy);
    CURLMcode (*multi_socket_action)(CURLM* multi, curl_socket_t s, int mask, int* running);
    CURLMsg* (*multi_info_read)(CURLM* multi, int* left);
    CURLMcode (*multi_timeout)(CURLM* multi, long* milliseconds);
    curl_slist* (*slist_append)(curl_slist* list, const char* text);
    void (*slist_free_all)(curl_slist* list);
};

// The library's name as loaded (its ABI's soname).
inline constexpr const char* CurlLibraryName = "libcurl.so.4";

// libcurl, loaded and initialised once for the process (and kept: it is never unloaded).
// Throws RdapFetchError with a line for the user when it cannot be loaded or lacks a function;
// a later lookup tries again.
const CurlLibrary& Curl();
