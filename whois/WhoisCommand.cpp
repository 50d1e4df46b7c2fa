#include "WhoisCommand.h"

#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "AddressHelpers.h"
#include "CommandHost.h"
#include "IdWhois.h"
#include "WhoisAnswer.h"
#include "WhoisQueryText.h"
#include "WhoisSettings.h"
#include "sdWHOIS.h"

namespace {

std::string Duration(int32_t ms) {
    if (ms % 1000 != 0)
        return std::to_string(ms) + " ms";
    return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
}

// What the pane says below the answer when it is not the server's whole answer, or when
// there is no answer to show at all.
std::string AnswerNote(const TIdWhois& whois, bool noLines) {
    switch (whois.LastReadEnd()) {
    case TIdReadEnd::Closed:
        return noLines ? "The server sent no answer." : "";
    case TIdReadEnd::TimeLimit:
        return noLines ? "The server sent no answer within " + Duration(whois.ReadTimeout) + "."
                       : "The server did not end its answer within " + Duration(whois.ReadTimeout) +
                             "; it is shown as far as it came.";
    case TIdReadEnd::SizeLimit:
        return "The answer was cut after " + std::to_string(whois.MaxReadBytes) +
               " bytes: the server sent more.";
    }
    return {};
}

// Steps from choosing the host to the block in the pane; any failure ends them.
void QueryAndShow(CommandHost& host, const WhoisOptions& options, WhoisSummary& summary) {
    std::string& query = summary.query;
    const std::string& server = summary.server;
    TIdWhois whois;
    whois.Port = options.port;
    whois.ConnectTimeout = options.connectTimeout;
    whois.ReadTimeout = options.readTimeout;
    whois.MaxReadBytes = options.maxReadBytes;
    whois.Host = TrimLowBytes(server);
    // The European registry holds addresses, not names: it is asked about the address of
    // the domain's web host.
    if (server == EuropeRegistryServer)
        query = ResolveToDottedQuad("www." + query);
    // The lines are views into the answer's bytes: a large answer is held once, not twice.
    const std::string answer = whois.Query(TrimLowBytes(query));
    if (whois.Connected())
        whois.Disconnect();
    std::vector<std::string_view> lines = SplitWhoisAnswer(answer);
    RemoveLeadingEmptyLines(lines);
    summary.answered = true;

    const std::string header = "WHOIS results for " + query + " from " + server;
    const std::string note = AnswerNote(whois, lines.empty());
    std::vector<std::string_view> block;
    block.reserve(lines.size() + 5);
    block.emplace_back();
    block.emplace_back(header);
    block.emplace_back();
    block.insert(block.end(), lines.begin(), lines.end());
    if (!note.empty())
        block.emplace_back(note);
    block.emplace_back(); // the pane's own line end after the answer's last CR LF
    host.AppendBlockCaretAtFirst(block);

    CommandResult result;
    result.kind = CommandResult::Kind::WhoisAnswer;
    result.address = query;
    result.server = server;
    if (host.PassesResultsOn()) {
        size_t length = 0;
        for (const auto line : lines)
            length += line.size() + 1;
        result.text.reserve(length);
        for (const auto line : lines) {
            result.text += line;
            result.text += '\n';
        }
    }
    host.ReportResult(result);
}

// A failure's message as one addition: "Socket Error # n" CR LF text shows as two lines.
void AppendMessage(CommandHost& host, const std::string& message) {
    std::vector<std::string_view> lines = SplitWhoisAnswer(message);
    if (lines.empty())
        lines.emplace_back();
    for (const auto line : lines)
        host.AppendLine(std::string(line));
}

} // namespace

WhoisSummary RunWhoisQuery(const std::string& typed, const WhoisOptions& options,
                           CommandHost& host) {
    WhoisSummary summary;
    summary.query = NormaliseWhoisQuery(typed);
    summary.server = IsDottedQuad(summary.query) ? std::string(AsiaPacificRegistryServer)
                                                 : WhoisServerForDomain(summary.query);
    try {
        QueryAndShow(host, options, summary);
    } catch (const std::exception& e) {
        AppendMessage(host, e.what());
    }
    return summary;
}

std::string WebWhoisUrl(const std::string& query) {
    // Handed to the desktop's opener as it stands, never to a shell.
    return std::string("http://") + WebWhoisHost + "/whois.html?zone=" + query;
}
