/*
 * Fetches one HTTPS URL at a time with libcurl's multi interface, watched through a single epoll
 * descriptor, so that the caller's stop request is read again between waits of at most kStepMs.
 * Get makes a fresh easy handle for each request and sets its limits: HTTPS only, bounded
 * redirects, timeouts and body size. The Transfer it owns is filled by OnBody and OnHeader while
 * Impl::Run drives the handle. A failure becomes one line for the user through FailureLine and is
 * thrown as RdapFetchError. The multi handle and the epoll descriptor belong to Impl and serve
 * every Get of one client, and OnSocket keeps epoll's watch list in step with libcurl's sockets.
 */
#include "RdapHttp.h"

#include <sys/epoll.h>

#include <algorithm>
#include <functional>

#include "CurlLibrary.h"
#include "RdapErrors.h"
#include "RdapSettings.h"
#include "ReadableWait.h"
#include "UniqueFd.h"

namespace {

// The longest the loop waits before it reads the stop request again.
constexpr long kStepMs = 100;

// ASCII only, so it does not depend on the locale; header names are matched in lower case because
// HTTP names ignore case.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// A header's text as the lines may show it: control characters (ESC, BEL, DEL) become spaces,
// as they do in every other text from the server.
std::string Clean(std::string s) {
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return s;
}

// Both ends lose spaces, tabs and line ends: a header value of " abc\r\n" becomes "abc", and one
// of only whitespace becomes empty.
std::string Trim(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Whole seconds read as seconds, anything else in milliseconds: 10000 gives "10 seconds", 1000
// gives "1 second", 1500 gives "1500 ms".
std::string Duration(int32_t ms) {
    if (ms % 1000 != 0)
        return std::to_string(ms) + " ms";
    return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
}

// Whole mebibytes read as MiB, anything else in bytes: 8388608 gives "8 MiB", 1000000 gives
// "1000000 bytes".
std::string Bytes(size_t n) {
    if (n % (1024 * 1024) == 0)
        return std::to_string(n / (1024 * 1024)) + " MiB";
    return std::to_string(n) + " bytes";
}

// One request's state, shared by both callbacks and by Get; `error` is the buffer libcurl writes
// its own message into.
struct Transfer {
    HttpsResponse response;
    size_t maxBody = 0;
    bool tooLarge = false;
    char error[CURL_ERROR_SIZE] = {};
};

// Returning 0 instead of n makes libcurl end the transfer with CURLE_WRITE_ERROR; tooLarge is what
// lets FailureLine tell that stop apart from other write errors. The check counts bytes as they
// arrive, so it holds even when no size was announced.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t->response.body.size() + n > t->maxBody) {
        t->tooLarge = true;
        return 0;
    }
    t->response.body.append(data, n);
    return n;
}

// Headers of the last answer only: a redirect's are dropped when the next answer starts.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    const std::string line(data, n);
    // A status line starts each answer, including each redirect, so validators already seen belong
    // to an earlier answer and are cleared.
    if (line.rfind("HTTP/", 0) == 0) {
        t->response.etag.clear();
        t->response.lastModified.clear();
        return n;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return n;
    const std::string name = Lower(line.substr(0, colon));
    const std::string value = Trim(line.substr(colon + 1));
    if (name == "etag")
        t->response.etag = Clean(value);
    else if (name == "last-modified")
        t->response.lastModified = Clean(value);
    else if (name == "content-length" && t->response.body.empty()) {
        // Room for the whole body at once, when it is within bounds.
        const unsigned long long length = std::strtoull(value.c_str(), nullptr, 10);
        // Text that is not a number reads as 0 and reserves nothing; a length over the limit
        // reserves nothing either.
        if (length <= t->maxBody)
            t->response.body.reserve(size_t(length));
    }
    return n;
}

// Deleters for unique_ptr that free each libcurl object through the same loaded library table that
// made it.
struct EasyDeleter {
    void operator()(CURL* e) const { Curl().easy_cleanup(e); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { Curl().slist_free_all(l); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { Curl().multi_cleanup(m); }
};

} // namespace

struct HttpsClient::Impl {
    HttpsLimits limits;
    std::function<bool()> stop;
    // Owned from the start: a constructor that throws below still frees it.
    std::unique_ptr<CURLM, MultiDeleter> multiHandle;
    CURLM* multi = nullptr;
    UniqueFd epoll;

    // multiHandle takes the handle before anything can throw, so a failed epoll_create1 below
    // still frees it.
    Impl(HttpsLimits l, std::function<bool()> s) : limits(std::move(l)), stop(std::move(s)) {
        Curl(); // loads libcurl on the first lookup; one line when it cannot
        // No bound is no limit to libcurl: a lookup always has one.
        if (limits.connectTimeoutMs <= 0)
            limits.connectTimeoutMs = RdapConnectTimeoutMs;
        if (limits.totalTimeoutMs <= 0)
            limits.totalTimeoutMs = RdapAnswerTimeoutMs;
        multiHandle.reset(Curl().multi_init());
        multi = multiHandle.get();
        epoll.Reset(::epoll_create1(EPOLL_CLOEXEC));
        if (epoll.Get() < 0 || multi == nullptr)
            throw RdapFetchError("The HTTPS client could not be started.");
        // libcurl keeps `this` for OnSocket; Impl lives behind HttpsClient's unique_ptr, so its
        // address stays the same for as long as the client exists.
        Curl().multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Impl::OnSocket);
        Curl().multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
    }

    // libcurl says which of its sockets to watch for what; one epoll descriptor holds them
    // all, so that the wait has a single descriptor to wait for.
    static int OnSocket(CURL*, curl_socket_t s, int what, void* user, void*) {
        auto* self = static_cast<Impl*>(user);
        if (what == CURL_POLL_REMOVE) {
            ::epoll_ctl(self->epoll.Get(), EPOLL_CTL_DEL, s, nullptr);
            return 0;
        }
        epoll_event ev{};
        ev.data.fd = s;
        ev.events =
            ((what & CURL_POLL_IN) ? EPOLLIN : 0u) | ((what & CURL_POLL_OUT) ? EPOLLOUT : 0u);
        // MOD fails on a socket that epoll does not hold yet, and then ADD registers it; a socket
        // libcurl reports again with other interests is only modified.
        if (::epoll_ctl(self->epoll.Get(), EPOLL_CTL_MOD, s, &ev) != 0)
            ::epoll_ctl(self->epoll.Get(), EPOLL_CTL_ADD, s, &ev);
        return 0;
    }

    // Runs the transfer to its end; its result code.
    CURLcode Run(CURL* easy) {
        int running = 0;
        Curl().multi_add_handle(multi, easy);
        // Takes the handle out of the multi on every way out of Run, RdapStopped included, before
        // Get frees it.
        struct Remove {
            CURLM* m;
            CURL* e;
            ~Remove() { Curl().multi_remove_handle(m, e); }
        } remove{multi, easy};
        // A timeout action with no socket starts the transfer: libcurl resolves and connects here
        // and reports its first sockets to OnSocket.
        Curl().multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &running);
        for (;;) {
            int left = 0;
            // Only the done message of this handle ends the loop, with libcurl's result for it.
            while (CURLMsg* m = Curl().multi_info_read(multi, &left))
                if (m->msg == CURLMSG_DONE && m->easy_handle == easy)
                    return m->data.result;
            if (stop && stop())
                throw RdapStopped();
            long timeout = -1;
            Curl().multi_timeout(multi, &timeout);
            if (timeout == 0) {
                Curl().multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &running);
                continue;
            }
            // No timer (-1) waits kStepMs; a timer of 250 ms waits 100, one of 30 ms waits 30.
            const long wait = timeout < 0 ? kStepMs : std::min(timeout, kStepMs);
            // The epoll descriptor turns readable when any socket it holds is ready; when none is,
            // libcurl's timers are run.
            if (!WaitReadable(epoll.Get(), int32_t(wait))) {
                Curl().multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &running);
                continue;
            }
            epoll_event events[16];
            // Zero timeout, since readiness is already known; epoll is level-triggered here, so
            // events beyond 16 come back in the next round.
            const int n = ::epoll_wait(epoll.Get(), events, 16, 0);
            for (int i = 0; i < n; ++i) {
                int mask = 0;
                if (events[i].events & EPOLLIN)
                    mask |= CURL_CSELECT_IN;
                if (events[i].events & EPOLLOUT)
                    mask |= CURL_CSELECT_OUT;
                if (events[i].events & (EPOLLERR | EPOLLHUP))
                    mask |= CURL_CSELECT_ERR;
                Curl().multi_socket_action(multi, events[i].data.fd, mask, &running);
            }
        }
    }

    std::string FailureLine(CURLcode code, const Transfer& t, CURL* easy, const std::string& url) {
        const std::string host = UrlHost(url);
        // libcurl's own message for this transfer is preferred to the code's generic text.
        const std::string detail = t.error[0] != '\0' ? t.error : Curl().easy_strerror(code);
        switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return "The RDAP server " + host + " could not be found (" + detail + ").";
        case CURLE_COULDNT_CONNECT:
            return "No connection to " + host + ": " + detail + ".";
        case CURLE_OPERATION_TIMEDOUT: {
            curl_off_t connected = 0;
            Curl().easy_getinfo(easy, CURLINFO_APPCONNECT_TIME_T, &connected);
            // A TLS connect time of 0 means the handshake never finished, so the timeout is blamed
            // on the connection and not on the answer.
            if (connected == 0)
                return "No connection to " + host + " within " + Duration(limits.connectTimeoutMs) +
                       ".";
            return host + " did not send its whole answer within " +
                   Duration(limits.totalTimeoutMs) + ".";
        }
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
            return "The TLS certificate of " + host + " could not be verified: " + detail + ".";
        case CURLE_SSL_CONNECT_ERROR:
            return "The TLS handshake with " + host + " failed: " + detail + ".";
        case CURLE_TOO_MANY_REDIRECTS:
            return url + " redirected more than " + std::to_string(limits.maxRedirects) + " times.";
        case CURLE_UNSUPPORTED_PROTOCOL:
            return url + " led to an address that is not HTTPS: " + detail + ".";
        case CURLE_FILESIZE_EXCEEDED:
            return "The answer from " + host + " is larger than " + Bytes(limits.maxBodyBytes) +
                   "; it was not read.";
        // Any other write error falls through to the generic line.
        case CURLE_WRITE_ERROR:
            if (t.tooLarge)
                return "The answer from " + host + " is larger than " + Bytes(limits.maxBodyBytes) +
                       "; it was not read further.";
            break;
        default:
            break;
        }
        return "The request to " + host + " failed: " + detail + ".";
    }
};

HttpsClient::HttpsClient(HttpsLimits limits, std::function<bool()> stop)
    : impl_(std::make_unique<Impl>(std::move(limits), std::move(stop))) {}

HttpsClient::~HttpsClient() = default;

HttpsResponse HttpsClient::Get(const std::string& url, const std::vector<std::string>& headers) {
    std::unique_ptr<CURL, EasyDeleter> easy(Curl().easy_init());
    if (!easy)
        throw RdapFetchError("The HTTPS client could not be started.");
    // The list is freed only after the transfer, because libcurl keeps the pointer given to
    // CURLOPT_HTTPHEADER rather than a copy.
    std::unique_ptr<curl_slist, SlistDeleter> list;
    for (const auto& h : headers)
        list.reset(Curl().slist_append(list.release(), h.c_str()));
    Transfer t;
    t.maxBody = impl_->limits.maxBodyBytes;
    CURL* e = easy.get();
    Curl().easy_setopt(e, CURLOPT_URL, url.c_str());
    Curl().easy_setopt(e, CURLOPT_HTTPHEADER, list.get());
    Curl().easy_setopt(e, CURLOPT_USERAGENT, "sondrel-rdap/1");
    // A URL or redirect that is not HTTPS fails as CURLE_UNSUPPORTED_PROTOCOL, which FailureLine
    // reports as such.
    Curl().easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    Curl().easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    Curl().easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    Curl().easy_setopt(e, CURLOPT_MAXREDIRS, impl_->limits.maxRedirects);
    Curl().easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    Curl().easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!impl_->limits.extraCaFile.empty()) {
        // The extra file as the CA file, the system's store as the CA folder: both trusted.
        Curl().easy_setopt(e, CURLOPT_CAINFO, impl_->limits.extraCaFile.c_str());
        // Setting CURLOPT_CAINFO replaces the default bundle, so the system's folder is named as
        // the CA path to keep trusting it.
        Curl().easy_setopt(e, CURLOPT_CAPATH, "/etc/ssl/certs");
    }
    Curl().easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(impl_->limits.connectTimeoutMs));
    Curl().easy_setopt(e, CURLOPT_TIMEOUT_MS, long(impl_->limits.totalTimeoutMs));
    Curl().easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(impl_->limits.maxBodyBytes));
    // An empty string offers every encoding libcurl was built with and has libcurl decode the
    // body, so OnBody receives the decoded text.
    Curl().easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    // Timeouts must not use signals, since the lookup may run off the main thread.
    Curl().easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    Curl().easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
    Curl().easy_setopt(e, CURLOPT_WRITEDATA, &t);
    Curl().easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
    Curl().easy_setopt(e, CURLOPT_HEADERDATA, &t);
    Curl().easy_setopt(e, CURLOPT_ERRORBUFFER, t.error);

    const CURLcode code = impl_->Run(e);
    if (code != CURLE_OK)
        throw RdapFetchError(impl_->FailureLine(code, t, e, url));
    // Only read once the transfer succeeded; a status such as 404 is not a libcurl error, so
    // callers check it themselves.
    Curl().easy_getinfo(e, CURLINFO_RESPONSE_CODE, &t.response.status);
    char* type = nullptr;
    if (Curl().easy_getinfo(e, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr)
        t.response.contentType = Clean(Lower(type));
    char* effective = nullptr;
    if (Curl().easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        t.response.effectiveUrl = effective;
    curl_off_t retry = -1;
    if (Curl().easy_getinfo(e, CURLINFO_RETRY_AFTER, &retry) == CURLE_OK && retry > 0)
        t.response.retryAfterSeconds = long(retry);
    return std::move(t.response);
}

std::string UrlHost(const std::string& url) {
    size_t start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    const size_t end = url.find_first_of("/?#", start);
    std::string host =
        url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t at = host.rfind('@');
    return at == std::string::npos ? host : host.substr(at + 1);
}
