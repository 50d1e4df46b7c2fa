#include "WhoisCommand.h"

#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "AddressHelpers.h"
#include "CommandHost.h"
#include "IdWhois.h"
#include "RunState.h"
#include "WhoisAnswer.h"
#include "WhoisQueryText.h"
#include "WhoisSettings.h"
#include "sdWHOIS.h"

namespace {

constexpr const char* kPrompt = "Enter the domain name to perform WHOIS Query on:";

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
void QueryAndShow(CommandHost& host) {
    using namespace sdMainUnit;
    TIdWhois& whois = host.Whois();
    whois.Host = TrimLowBytes(WhoisServer);
    // The European registry holds addresses, not names: it is asked about the address of
    // the domain's web host.
    if (WhoisServer == EuropeRegistryServer)
        WhoisQuery = ResolveToDottedQuad("www." + WhoisQuery);
    // The lines are views into the answer's bytes: a large answer is held once, not twice.
    const std::string answer = whois.Query(TrimLowBytes(WhoisQuery));
    if (whois.Connected())
        whois.Disconnect();
    std::vector<std::string_view> lines = SplitWhoisAnswer(answer);
    RemoveLeadingEmptyLines(lines);

    const std::string header = "WHOIS results for " + WhoisQuery + " from " + WhoisServer;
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
    result.address = WhoisQuery;
    result.server = WhoisServer;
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

// The prompt proposes the last query; OK keeps the typed text as the new one.
bool AskWhoisQuery(CommandHost& host, const char* caption) {
    std::string value = sdMainUnit::WhoisQuery;
    if (!host.InputQuery(caption, kPrompt, value))
        return false;
    sdMainUnit::WhoisQuery = value;
    return true;
}

} // namespace

void WhoIs1Click(CommandHost& host) {
    using namespace sdMainUnit;
    if (!AskWhoisQuery(host, "Sondrel WHOIS Query"))
        return;

    host.BeginBusy();
    try {
        WhoisQuery = NormaliseWhoisQuery(WhoisQuery);
        WhoisServer = IsDottedQuad(WhoisQuery) ? std::string(AsiaPacificRegistryServer)
                                               : WhoisServerForDomain(WhoisQuery);
        try {
            QueryAndShow(host);
        } catch (const std::exception& e) {
            AppendMessage(host, e.what());
        }
    } catch (...) {
        host.EndBusy();
        throw;
    }
    host.EndBusy();
}

void WHOISWEBClick(CommandHost& host) {
    using namespace sdMainUnit;
    if (!AskWhoisQuery(host, "Sondrel WHOIS WEB Query"))
        return;
    // Handed to the desktop's opener as it stands, never to a shell.
    host.OpenUrl(std::string("http://") + WebWhoisHost + "/whois.html?zone=" + WhoisQuery);
}
