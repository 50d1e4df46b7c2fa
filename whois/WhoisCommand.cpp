#include "WhoisCommand.h"

#include <algorithm>
#include <cstdint>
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

// A line cut to at most `most` bytes (0: no bound), not inside a UTF-8 character.
std::string_view Shown(std::string_view line, size_t most) {
    if (most == 0 || line.size() <= most)
        return line;
    size_t n = most;
    while (n > 0 && (uint8_t(line[n]) & 0xC0) == 0x80)
        --n;
    return line.substr(0, n == 0 ? most : n);
}

// The block in the pane: an empty line, the header, an empty line, the answer's lines read
// one after another (as many and as long as the options show), the notes there are, and the
// pane's own line end after the answer's last CR LF.
class AnswerBlock final : public LineBlock {
public:
    AnswerBlock(const std::string& header, const WhoisLineReader& lines, size_t shown,
                size_t lineBytes, std::vector<std::string> notes)
        : header_(header), lines_(lines), shown_(shown), line_bytes_(lineBytes),
          notes_(std::move(notes)) {}
    size_t Count() const override { return 3 + shown_ + notes_.size() + 1; }
    std::string_view Next() override {
        const size_t i = next_++;
        if (i == 1)
            return header_;
        if (i < 3)
            return {};
        std::string_view line;
        if (i < 3 + shown_ && lines_.Next(line))
            return Shown(line, line_bytes_);
        if (i >= 3 + shown_ && i - 3 - shown_ < notes_.size())
            return notes_[i - 3 - shown_];
        return {};
    }

private:
    const std::string& header_;
    WhoisLineReader lines_; // a copy: the caller's stays at the answer's first line
    size_t shown_;
    size_t line_bytes_;
    std::vector<std::string> notes_;
    size_t next_ = 0;
};

// The answer's lines against what the options show, found in one reading: how many there
// are, how many are shown, and whether one of those is cut.
struct AnswerShape {
    size_t count = 0;
    size_t shown = 0;
    bool longLine = false;
};

AnswerShape Measure(WhoisLineReader lines, const WhoisOptions& o) {
    AnswerShape shape;
    for (std::string_view line; lines.Next(line); ++shape.count)
        if (o.maxShownLineBytes > 0 && line.size() > o.maxShownLineBytes &&
            (o.maxShownLines == 0 || shape.count < o.maxShownLines))
            shape.longLine = true;
    shape.shown = o.maxShownLines == 0 ? shape.count : std::min(shape.count, o.maxShownLines);
    return shape;
}

// What was cut of the lines shown, when anything was.
std::vector<std::string> CutNotes(const AnswerShape& shape, const WhoisOptions& o) {
    std::vector<std::string> notes;
    if (shape.longLine)
        notes.push_back("Lines longer than " + std::to_string(o.maxShownLineBytes) +
                        " bytes are cut there.");
    if (shape.shown < shape.count)
        notes.push_back("Only the first " + std::to_string(shape.shown) + " of the answer's " +
                        std::to_string(shape.count) + " lines are shown.");
    return notes;
}

// No answer, and why: "Socket Error # n" CR LF text shows as two lines.
void ReportFailure(CommandHost& host, std::string message) {
    host.Report(CommandFailure{CommandFailure::Command::Whois, CommandFailure::Kind::NoAnswer,
                               std::move(message)});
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
    // A name whose web host has no address is not asked about: an empty query line would be
    // sent, and the next prompt would propose nothing.
    if (server == EuropeRegistryServer) {
        const std::string address = ResolveToDottedQuad("www." + query);
        if (address.empty()) {
            ReportFailure(host, "The address of www." + query + " could not be found; " + server +
                                    " is asked about addresses only.");
            return;
        }
        query = address;
    }
    // The lines are views into the answer's bytes: a large answer is held once, not twice.
    const std::string answer = whois.Query(TrimLowBytes(query));
    if (whois.Connected())
        whois.Disconnect();
    WhoisLineReader lines(answer);
    lines.SkipEmptyLines();
    summary.answered = true;

    const std::string header = "WHOIS results for " + query + " from " + server;
    const AnswerShape shape = Measure(lines, options);
    std::vector<std::string> notes = CutNotes(shape, options);
    if (std::string note = AnswerNote(whois, shape.count == 0); !note.empty())
        notes.push_back(std::move(note));
    AnswerBlock block(header, lines, shape.shown, options.maxShownLineBytes, std::move(notes));
    host.AppendBlockCaretAtFirst(block);

    CommandResult result;
    result.kind = CommandResult::Kind::WhoisAnswer;
    result.address = query;
    result.server = server;
    result.answer = lines.Rest();
    host.ReportResult(result);
}

} // namespace

WhoisSummary RunWhoisQuery(const std::string& typed, const WhoisOptions& options,
                           CommandHost& host) {
    WhoisSummary summary;
    summary.query = NormaliseWhoisQuery(typed);
    const bool address = IsDottedQuad(summary.query) || IsIPv6Address(summary.query);
    summary.server =
        address ? std::string(AsiaPacificRegistryServer) : WhoisServerForDomain(summary.query);
    try {
        QueryAndShow(host, options, summary);
    } catch (const std::exception& e) {
        ReportFailure(host, e.what());
    }
    return summary;
}

std::string WebWhoisUrl(const std::string& query) {
    // Handed to the desktop's opener as it stands, never to a shell.
    return std::string("http://") + WebWhoisHost + "/whois.html?zone=" + query;
}
