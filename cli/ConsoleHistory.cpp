/*
 * Runs the history subcommand of the console front end. It finds the command among the arguments,
 * parses its options into a time range and an output form, and prints a host's stored rows from a
 * HistoryStore opened read-only. A first ForEach pass at automatic resolution counts the rows,
 * sums their figures and finds the widest address. Except for --summary, which prints only those
 * sums, a second pass at the resolution the first pass settled on prints the rows as a table, JSON
 * rows or CSV. Usage mistakes give kExitUsageError; a store that is not persistent, or an empty
 * range, gives kExitNoAnswer.
 */
#include "ConsoleHistory.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iomanip>
#include <sstream>

#include "ConsoleMain.h"
#include "ConsoleOptionValues.h"
#include "DurationText.h"
#include "HistoryExport.h"
#include "HistoryStore.h"
#include "TimeText.h"

namespace {

// Written to the output for --help, and to the error stream after the message of each usage error.
constexpr char kHistoryUsage[] =
    "Usage: sondrel-cli history HOST [--since DURATION] [--until TIME] [--db FILE] "
    "[--json|--csv|--summary [--json]]\n"
    "DURATION is a number and s, m, h or d (default 1h); TIME is ISO 8601 "
    "(2026-12-15T01:02:03Z) or Unix seconds (default now).\n"
    "The table ends with the host's figures over the range (sent, lost, last, average, minimum,\n"
    "maximum, jitter); --summary prints only those, with --json as one object.\n";

// Options that take the next word as their value, so that it is not taken for the command.
bool TakesValue(const std::string& arg) {
    // Lists options of both the global command line and history, so that in "--count 5 history h"
    // the 5 is skipped and history is still found. A word with its value attached, such as
    // "--timeout=500", matches none of these and skips nothing.
    for (const char* option : {"--timeout", "--pace", "--bootstrap", "--ca-file", "--count",
                               "--interval", "--max-hops", "--since", "--until", "--db"})
        if (arg == option)
            return true;
    return false;
}

// Thrown only inside RunConsoleHistory's parsing and caught once there; its message is printed
// before the usage text.
struct HistoryUsageError {
    std::string message;
};

// A missing figure shows as "-"; otherwise three decimals, so 12.5 becomes "12.500".
std::string Cell(const std::optional<double>& value) {
    if (!value)
        return "-";
    std::ostringstream text;
    text << std::fixed << std::setprecision(3) << *value;
    return text.str();
}

// A readable table: one line a sample, or a minute with its band, then the host's figures over
// the range. Printed as the rows are read; a first pass counts them, finds the widest address
// and sums the figures.
void WriteTable(std::ostream& out, const HistoryStore& store, const std::string& host,
                int64_t fromMs, int64_t toMs, size_t count, size_t addressWidth, bool minutes,
                const RangeFigures& figures) {
    // The heading's count comes from the first pass: 1 gives "1 minute" or "1 sample", any other
    // count the plural.
    out << "History of " << host << " from " << FormatHistoryTime(fromMs) << " to "
        << FormatHistoryTime(toMs) << ": " << count << (minutes ? " minute" : " sample")
        << (count == 1 ? "" : "s") << '\n';
    // Pads but never truncates: a text longer than the width is kept whole and pushes the later
    // columns right.
    auto pad = [](const std::string& text, size_t width) {
        return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
    };
    auto right = [](const std::string& text, size_t width) {
        return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
    };
    // The address column is the widest address plus two spaces; the caller starts that width at 7,
    // the length of "Address", so the heading always fits.
    out << pad("Time (UTC)", 25) << pad("Address", addressWidth + 2);
    if (minutes)
        out << right("Sent", 5) << right("Lost", 6) << right("Avg ms", 11) << right("Min ms", 11)
            << right("Max ms", 11) << right("Stddev ms", 11) << '\n';
    else
        out << right("RTT ms", 11) << '\n';
    // Fixed to what the first pass found, so this pass prints the same kind of rows that the count
    // and widths were taken from.
    const auto resolution =
        minutes ? HistoryStore::Resolution::Minutes : HistoryStore::Resolution::Samples;
    store.ForEach(host, fromMs, toMs, resolution, [&](const HistoryRow& row) {
        out << pad(FormatHistoryTime(row.timeMs), 25) << pad(row.address, addressWidth + 2);
        if (minutes)
            out << right(std::to_string(row.sent), 5) << right(std::to_string(row.lost), 6)
                << right(Cell(row.rttMs), 11) << right(Cell(row.minMs), 11)
                << right(Cell(row.maxMs), 11) << right(Cell(row.stddevMs), 11) << '\n';
        else
            out << right(row.rttMs ? Cell(row.rttMs) : "lost", 11) << '\n';
    });
    // The closing figures were summed in the first pass; they are not computed again here.
    out << HistoryFiguresLine(figures) << '\n';
}

} // namespace

// Only the first word that is not an option decides, so "-4 history h" is history but "ping
// history" is not. After "--" only the word right after it counts. A lone "-" is one character, so
// it counts as a word.
bool IsConsoleHistoryCommand(const std::vector<std::string>& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--")
            return i + 1 < args.size() && args[i + 1] == "history";
        if (args[i].size() > 1 && args[i][0] == '-') {
            if (TakesValue(args[i]))
                ++i;
            continue;
        }
        return args[i] == "history";
    }
    return false;
}

// Parses everything before touching the store, so a usage error never opens the history file.
int RunConsoleHistory(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::string host, db = HistoryStore::DefaultPath();
    // One hour in milliseconds, the default --since.
    int64_t sinceMs = 3'600'000;
    // Left empty for "now", which is read from the clock only after parsing succeeds.
    std::optional<int64_t> untilMs;
    bool json = false, csv = false, summary = false;
    try {
        // Only the first "history" word is the command; a second one becomes the host if none is
        // set yet, so "history history" asks for a host of that name.
        bool command = false;
        for (size_t i = 0; i < args.size(); ++i) {
            const OptionArg option = SplitOption(args[i]);
            const std::string& arg = option.name;
            const std::optional<std::string>& value = option.value;
            auto takeValue = [&] { return TakeOptionValue<HistoryUsageError>(option, args, i); };
            // Answers at once, so words after --help are never checked; errors in earlier words
            // have already thrown.
            if ((arg == "--help" || arg == "-h") && !value) {
                out << kHistoryUsage;
                return kExitAnswered;
            } else if (arg == "--json" && !value) {
                json = true;
            } else if (arg == "--csv" && !value) {
                csv = true;
            } else if (arg == "--summary" && !value) {
                summary = true;
            } else if (arg == "--since") {
                const auto since = ReadDuration(takeValue());
                if (!since)
                    throw HistoryUsageError{"--since needs a duration such as 90s, 5m, 1h or 7d"};
                sinceMs = *since;
            } else if (arg == "--until") {
                untilMs = ReadTimePoint(takeValue());
                if (!untilMs)
                    throw HistoryUsageError{
                        "--until needs a time such as 2026-12-15T01:02:03Z or Unix seconds"};
            } else if (arg == "--db") {
                // An empty file name, as from an empty attached value, is refused rather than
                // opened.
                db = takeValue();
                if (db.empty())
                    throw HistoryUsageError{"--db needs a file"};
            } else if (arg.size() > 1 && arg[0] == '-') {
                // Unlike the main parser, history gives "--" no meaning and refuses it.
                throw HistoryUsageError{arg == "--" ? "history takes no --"
                                                    : "unknown option " + arg + " of history"};
            } else if (!command && arg == "history") {
                command = true;
            } else if (host.empty()) {
                host = arg;
            } else {
                throw HistoryUsageError{"history needs exactly one HOST"};
            }
        }
        // Also reached when the arguments held only "history" or nothing.
        if (host.empty())
            throw HistoryUsageError{"history needs exactly one HOST"};
        if (json && csv)
            throw HistoryUsageError{"--json and --csv exclude each other"};
        // --summary may be combined with --json, which prints the figures as one object.
        if (summary && csv)
            throw HistoryUsageError{"--summary and --csv exclude each other"};
    } catch (const HistoryUsageError& e) {
        err << "sondrel-cli: " << e.message << '\n' << kHistoryUsage;
        return kExitUsageError;
    }

    // Milliseconds since the Unix epoch from the system clock when --until was not given.
    const int64_t toMs = untilMs.value_or(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count());
    // With --since 90s and an end at 10'000'000, the range starts at 9'910'000.
    const int64_t fromMs = toMs - sinceMs;
    HistoryStore::Options options;
    options.path = db;
    options.readOnly = true;
    const HistoryStore store(options);
    // A file that cannot be opened as a store ends here with the store's own problem text, before
    // any row is read.
    if (!store.Persistent()) {
        err << "sondrel-cli: " << store.Problem() << '\n';
        return kExitNoAnswer;
    }
    // A first pass decides the resolution and counts; nothing is printed for no rows.
    size_t count = 0, addressWidth = 7;
    bool minutes = false;
    RowFigures figures;
    // The last row seen sets minutes: a row whose spanS is not zero is a roll-up.
    store.ForEach(host, fromMs, toMs, HistoryStore::Resolution::Auto, [&](const HistoryRow& row) {
        ++count;
        figures.Add(row);
        minutes = row.spanS != 0;
        addressWidth = std::max(addressWidth, row.address.size());
    });
    // Nothing has been written to the output yet, so an empty range leaves it empty and explains
    // itself on the error stream.
    if (count == 0) {
        err << "sondrel-cli: no history of " << host << " from " << FormatHistoryTime(fromMs)
            << " to " << FormatHistoryTime(toMs) << '\n';
        return kExitNoAnswer;
    }
    const auto resolution =
        minutes ? HistoryStore::Resolution::Minutes : HistoryStore::Resolution::Samples;
    // Summary output reuses the first pass's figures and reads the store no more; the other forms
    // read it a second time.
    if (summary && json)
        WriteHistoryFiguresJson(out, host, fromMs, toMs, figures.Figures());
    else if (summary)
        out << HistoryFiguresLine(figures.Figures()) << '\n';
    else if (json)
        store.ForEach(host, fromMs, toMs, resolution,
                      [&](const HistoryRow& row) { WriteHistoryJsonRow(out, row); });
    else if (csv) {
        WriteHistoryCsvHeader(out);
        store.ForEach(host, fromMs, toMs, resolution,
                      [&](const HistoryRow& row) { WriteHistoryCsvRow(out, row); });
    } else
        WriteTable(out, store, host, fromMs, toMs, count, addressWidth, minutes, figures.Figures());
    return kExitAnswered;
}
