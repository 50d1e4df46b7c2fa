#include "RdapCommand.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string_view>

#include "CommandHost.h"
#include "RdapBootstrap.h"
#include "RdapBootstrapCache.h"
#include "RdapErrors.h"
#include "RdapHttp.h"
#include "RdapJson.h"
#include "RdapQuery.h"
#include "RdapRender.h"
#include "WhoisQueryText.h"

namespace {

// A failure as RDAP's one line: the lookup's, or one step's when it goes on.
void ReportFailure(CommandHost& host, CommandFailure::Kind kind, std::string message) {
    host.Report(CommandFailure{CommandFailure::Command::Rdap, kind, std::move(message)});
}

using nlohmann::json;

constexpr const char* kAcceptRdap = "Accept: application/rdap+json";

// A failure's line inside another line: without its full stop.
std::string Inner(const std::string& line) {
    return !line.empty() && line.back() == '.' ? line.substr(0, line.size() - 1) : line;
}

std::string UtcDate(int64_t seconds) {
    const time_t t = time_t(seconds);
    tm parts{};
    gmtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
    return text;
}

// Rendered lines are made in pieces of about this many bytes as the pane reads them, so that a
// large answer is never held as lines beside its document.
constexpr size_t kPieceBytes = 4 * 1024 * 1024;

// Lines of a document from line `first` on, until about kPieceBytes are held; counts all.
class PieceSink final : public RdapLineSink {
public:
    PieceSink(size_t first, std::vector<std::string>* piece) : first_(first), piece_(piece) {}
    void push_back(const std::string& line) override {
        if (piece_ != nullptr && count_ >= first_ && bytes_ < kPieceBytes) {
            piece_->push_back(line);
            bytes_ += line.size() + sizeof(std::string);
        }
        ++count_;
    }
    size_t Count() const { return count_; }

private:
    size_t first_;
    std::vector<std::string>* piece_;
    size_t bytes_ = 0;
    size_t count_ = 0;
};

// The block in the pane: an empty line, the header, an empty line, the document's lines, and
// an empty line. The lines are rendered again for each piece, skipping those read before: a
// few passes over the document cost less than holding its lines.
class AnswerBlock final : public LineBlock {
public:
    AnswerBlock(std::string header, const json& document)
        : header_(std::move(header)), document_(document) {
        PieceSink counter(0, nullptr);
        RenderRdapLines(document_, counter);
        lines_ = counter.Count();
    }
    size_t Count() const override { return 3 + lines_ + 1; }
    std::string_view Next() override {
        const size_t i = next_++;
        if (i == 1)
            return header_;
        if (i < 3 || i >= 3 + lines_)
            return {};
        const size_t line = i - 3;
        if (line >= pieceFirst_ + piece_.size()) {
            piece_.clear();
            pieceFirst_ = line;
            PieceSink sink(line, &piece_);
            RenderRdapLines(document_, sink);
        }
        return piece_[line - pieceFirst_];
    }

private:
    std::string header_;
    const json& document_;
    size_t lines_ = 0;
    size_t next_ = 0;
    std::vector<std::string> piece_;
    size_t pieceFirst_ = 0;
};

// One lookup's state: its options, host, client and summary.
class Lookup {
public:
    Lookup(const RdapOptions& options, CommandHost& host, RdapSummary& summary)
        : o_(options), host_(host), summary_(summary),
          client_(HttpsLimits{options.connectTimeoutMs, options.answerTimeoutMs,
                              options.maxAnswerBytes, options.maxRedirects, options.extraCaFile},
                  [&host] { return host.AbortRequested(); }) {}

    void Run(const RdapQuery& query) {
        // Matching runs on the command's thread and reads the stop request every few thousand
        // entries.
        const std::vector<std::string> services =
            FindRdapServices(Registry(BootstrapFileName(query.kind)), query, [this] {
                host_.ProcessMessages();
                return host_.AbortRequested();
            });
        if (services.empty()) {
            ReportFailure(host_, CommandFailure::Kind::NoAnswer,
                          "No RDAP service is registered for " + UnregisteredLabel(query) +
                              "; try WHOIS.");
            return;
        }
        std::string registrar;
        const std::string url = services.front() + query.Path();
        if (!FetchAndShow(url, query, true, registrar) || registrar.empty() || registrar == url)
            return;
        // The registrar's answer is a referral: its failure is one line under the registry's
        // block, which stays.
        try {
            std::string unused;
            FetchAndShow(registrar, query, false, unused);
        } catch (const RdapFetchError& e) {
            ReportFailure(host_, CommandFailure::Kind::StepFailed, e.what());
        }
    }

private:
    // The bootstrap file, from the cache while it is fresh, else from the base URL; a stale
    // copy serves, with a line saying so, when the refresh fails.
    json Registry(const std::string& file) {
        const std::string directory =
            o_.cacheDirectory.empty() ? RdapCacheDirectory() : o_.cacheDirectory;
        std::string base = o_.bootstrapBaseUrl;
        if (base.empty() || base.back() != '/')
            base += '/';
        const std::string url = base + file;
        std::string refused;
        std::optional<CachedBootstrap> cached =
            ReadCachedBootstrap(directory, file, o_.maxAnswerBytes + 64 * 1024, &refused);
        if (!refused.empty())
            ReportFailure(host_, CommandFailure::Kind::StepFailed,
                          "The cached RDAP bootstrap file " + directory + "/" + file +
                              " is not used (" + refused + "); it is fetched again.");
        if (cached && cached->url != url)
            cached.reset();
        const int64_t now = int64_t(std::time(nullptr));
        if (cached && now >= cached->fetched && now - cached->fetched < o_.bootstrapMaxAgeSeconds)
            if (std::optional<json> registry = Parsed(cached->body, url))
                return std::move(*registry);

        std::vector<std::string> headers{"Accept: application/json"};
        if (cached && !cached->etag.empty())
            headers.push_back("If-None-Match: " + cached->etag);
        if (cached && !cached->lastModified.empty())
            headers.push_back("If-Modified-Since: " + cached->lastModified);
        std::string failure;
        try {
            HttpsResponse r = client_.Get(url, headers);
            if (r.status == 304 && cached) {
                cached->fetched = now;
                WriteCachedBootstrap(directory, file, *cached);
                if (std::optional<json> registry = Parsed(cached->body, url))
                    return std::move(*registry);
                failure = "the cached copy is damaged";
            } else if (r.status != 200) {
                failure = "HTTP status " + std::to_string(r.status);
            } else if (std::optional<json> registry = Parsed(r.body, url)) {
                WriteCachedBootstrap(directory, file,
                                     CachedBootstrap{url, now, r.etag, r.lastModified, r.body});
                return std::move(*registry);
            } else {
                failure = "it is not a bootstrap file";
            }
        } catch (const RdapFetchError& e) {
            failure = Inner(e.what());
        }
        if (cached)
            if (std::optional<json> registry = Parsed(cached->body, url)) {
                ReportFailure(host_, CommandFailure::Kind::StepFailed,
                              "The RDAP bootstrap file " + url + " could not be refreshed (" +
                                  failure + "); the copy of " + UtcDate(cached->fetched) +
                                  " is used.");
                return std::move(*registry);
            }
        throw RdapFetchError("The RDAP bootstrap file " + url + " could not be fetched (" +
                             failure + ").");
    }

    std::optional<json> Parsed(const std::string& body, const std::string& url) {
        try {
            json registry = ParseRdapJson(body, o_.maxJsonDepth, url);
            if (registry.is_object())
                return registry;
        } catch (const RdapFetchError&) {
        }
        return std::nullopt;
    }

    // What an error answer's body says, when it is JSON that says something.
    std::string ErrorText(const std::string& body) {
        if (body.empty())
            return {};
        try {
            return ErrorDocumentText(ParseRdapJson(body, o_.maxJsonDepth, {}));
        } catch (const RdapFetchError&) {
            return {};
        }
    }

    std::string StatusLine(const HttpsResponse& r, const RdapQuery& query, const std::string& url,
                           bool registry) {
        const std::string host = UrlHost(r.effectiveUrl.empty() ? url : r.effectiveUrl);
        const std::string said = ErrorText(r.body);
        const std::string because = said.empty() ? "" : " (" + Inner(said) + ")";
        if (r.status == 404) {
            if (registry)
                summary_.notFound = true;
            return query.Label() + " was not found at " + host + because + ".";
        }
        if (r.status == 429)
            return host + " answers too many queries" + because +
                   (r.retryAfterSeconds > 0
                        ? "; it asks to wait " + std::to_string(r.retryAfterSeconds) +
                              (r.retryAfterSeconds == 1 ? " second." : " seconds.")
                        : "; try again later.");
        return host + " answered with HTTP status " + std::to_string(r.status) + because + ".";
    }

    // Fetches one document and shows it as a block; false (and a line) when the registry has
    // no such object. `registrar` is set to the registrar's link a registry's answer holds.
    bool FetchAndShow(const std::string& url, const RdapQuery& query, bool registry,
                      std::string& registrar) {
        HttpsResponse r = client_.Get(url, {kAcceptRdap});
        if (r.status != 200)
            throw RdapFetchError(StatusLine(r, query, url, registry));
        const std::string source = r.effectiveUrl.empty() ? url : r.effectiveUrl;
        const std::string host = UrlHost(source);
        if (!r.contentType.empty() && r.contentType.find("json") == std::string::npos)
            throw RdapFetchError("The answer from " + host + " is " + r.contentType +
                                 ", not RDAP's JSON; it is not shown.");
        json document = ParseRdapJson(r.body, o_.maxJsonDepth, host);
        if (!document.is_object())
            throw RdapFetchError("The answer from " + host + " is not an RDAP object.");

        {
            // The text goes with the result and is freed with it: the tree is what stays.
            CommandResult result;
            result.kind = CommandResult::Kind::RdapDocument;
            result.address = query.Label();
            result.server = source;
            result.answer = std::move(r.body);
            host_.ReportResult(result);
        }

        if (registry && query.kind == RdapQueryKind::Domain)
            registrar = RegistrarLink(document);
        AnswerBlock block("RDAP results for " + query.Label() + " from " + source, document);
        host_.AppendBlockCaretAtFirst(block);
        summary_.shownUrls.push_back(source);
        return true;
    }

    const RdapOptions& o_;
    CommandHost& host_;
    RdapSummary& summary_;
    HttpsClient client_;
};

} // namespace

RdapOptions RdapOptionsFromEnvironment() {
    RdapOptions options;
    if (const char* base = std::getenv("SONDREL_RDAP_BOOTSTRAP"); base != nullptr && *base)
        options.bootstrapBaseUrl = base;
    if (const char* ca = std::getenv("SONDREL_RDAP_CA_FILE"); ca != nullptr && *ca)
        options.extraCaFile = ca;
    return options;
}

RdapSummary RunRdapLookup(const std::string& typed, const RdapOptions& options, CommandHost& host) {
    RdapSummary summary;
    summary.query = NormaliseWhoisQuery(typed);
    try {
        const RdapQuery query = ParseRdapQuery(typed);
        Lookup lookup(options, host, summary);
        lookup.Run(query);
    } catch (const RdapInputError& e) {
        summary.inputError = true;
        ReportFailure(host, CommandFailure::Kind::InputRefused, e.what());
    } catch (const RdapStopped& e) {
        host.ClearAbort();
        ReportFailure(host, CommandFailure::Kind::Stopped, e.what());
    } catch (const RdapFetchError& e) {
        ReportFailure(host, CommandFailure::Kind::NoAnswer, e.what());
    }
    return summary;
}
