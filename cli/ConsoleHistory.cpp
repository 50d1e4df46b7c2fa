#include "ConsoleHistory.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iomanip>
#include <sstream>

#include "ConsoleMain.h"
#include "ConsoleOptionValues.h"
#include "HistoryExport.h"
#include "HistoryStore.h"

namespace {

constexpr char kHistoryUsage[] =
    "Usage: sondrel-cli history HOST [--since DURATION] [--until TIME] [--db FILE] "
    "[--json|--csv]\n"
    "DURATION is a number and s, m, h or d (default 1h); TIME is ISO 8601 "
    "(2026-12-15T01:02:03Z) or Unix seconds (default now).\n";

// Options that take the next word as their value, so that it is not taken for the command.
bool TakesValue(const std::string& arg) {
    for (const char* option : {"--timeout", "--pace", "--bootstrap", "--ca-file", "--count",
                               "--interval", "--max-hops", "--since", "--until", "--db"})
        if (arg == option)
            return true;
    return false;
}

bool AllDigits(const std::string& text, size_t from = 0, size_t count = std::string::npos) {
    const std::string part = text.substr(std::min(from, text.size()), count);
    if (part.empty())
        return false;
    for (char c : part)
        if (c < '0' || c > '9')
            return false;
    return true;
}

struct HistoryUsageError {
    std::string message;
};

std::string Cell(const std::optional<double>& value) {
    if (!value)
        return "-";
    std::ostringstream text;
    text << std::fixed << std::setprecision(3) << *value;
    return text.str();
}

// A readable table: one line a sample, or a minute with its band. Printed as the rows are
// read; a first pass counts them and finds the widest address.
void WriteTable(std::ostream& out, const HistoryStore& store, const std::string& host,
                int64_t fromMs, int64_t toMs, size_t count, size_t addressWidth, bool minutes) {
    out << "History of " << host << " from " << FormatHistoryTime(fromMs) << " to "
        << FormatHistoryTime(toMs) << ": " << count << (minutes ? " minute" : " sample")
        << (count == 1 ? "" : "s") << '\n';
    auto pad = [](const std::string& text, size_t width) {
        return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
    };
    auto right = [](const std::string& text, size_t width) {
        return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
    };
    out << pad("Time (UTC)", 25) << pad("Address", addressWidth + 2);
    if (minutes)
        out << right("Sent", 5) << right("Lost", 6) << right("Avg ms", 11) << right("Min ms", 11)
            << right("Max ms", 11) << right("Stddev ms", 11) << '\n';
    else
        out << right("RTT ms", 11) << '\n';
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
}

} // namespace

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

std::optional<int64_t> ParseHistoryDuration(const std::string& text) {
    if (text.size() < 2 || text.size() > 10 || !AllDigits(text, 0, text.size() - 1))
        return std::nullopt;
    const int64_t count = std::stoll(text.substr(0, text.size() - 1));
    int64_t unit = 0;
    switch (text.back()) {
    case 's':
        unit = 1000;
        break;
    case 'm':
        unit = 60'000;
        break;
    case 'h':
        unit = 3'600'000;
        break;
    case 'd':
        unit = 86'400'000;
        break;
    default:
        return std::nullopt;
    }
    if (count <= 0 || count > 36'500 * 86'400'000LL / unit)
        return std::nullopt; // a hundred years is more than anyone keeps
    return count * unit;
}

std::optional<int64_t> ParseHistoryTime(const std::string& text) {
    if (AllDigits(text) && text.size() <= 11)
        return std::stoll(text) * 1000;
    // YYYY-MM-DD[(T| )HH:MM[:SS[.fff]]][Z|(+|-)HH[:]MM]
    if (text.size() < 10 || !AllDigits(text, 0, 4) || text[4] != '-' || !AllDigits(text, 5, 2) ||
        text[7] != '-' || !AllDigits(text, 8, 2))
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = std::stoi(text.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(text.substr(5, 2)) - 1;
    tm.tm_mday = std::stoi(text.substr(8, 2));
    size_t at = 10;
    int64_t ms = 0;
    if (at < text.size() && (text[at] == 'T' || text[at] == 't' || text[at] == ' ')) {
        if (!AllDigits(text, at + 1, 2) || text.substr(at + 3, 1) != ":" ||
            !AllDigits(text, at + 4, 2))
            return std::nullopt;
        tm.tm_hour = std::stoi(text.substr(at + 1, 2));
        tm.tm_min = std::stoi(text.substr(at + 4, 2));
        at += 6;
        if (at < text.size() && text[at] == ':') {
            if (!AllDigits(text, at + 1, 2))
                return std::nullopt;
            tm.tm_sec = std::stoi(text.substr(at + 1, 2));
            at += 3;
            if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
                size_t digits = at + 1;
                while (digits < text.size() && AllDigits(text, digits, 1))
                    ++digits;
                if (digits == at + 1)
                    return std::nullopt;
                const std::string fraction =
                    (text.substr(at + 1, digits - at - 1) + "00").substr(0, 3);
                ms = std::stoi(fraction);
                at = digits;
            }
        }
    }
    int64_t offsetMin = 0;
    if (at < text.size()) {
        const std::string zone = text.substr(at);
        if (zone == "Z" || zone == "z") {
        } else if ((zone[0] == '+' || zone[0] == '-') &&
                   ((zone.size() == 6 && zone[3] == ':' && AllDigits(zone, 1, 2) &&
                     AllDigits(zone, 4, 2)) ||
                    (zone.size() == 5 && AllDigits(zone, 1, 4)) ||
                    (zone.size() == 3 && AllDigits(zone, 1, 2)))) {
            const int hours = std::stoi(zone.substr(1, 2));
            const int minutes = zone.size() > 3 ? std::stoi(zone.substr(zone.size() - 2)) : 0;
            offsetMin = (zone[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
        } else {
            return std::nullopt;
        }
    }
    if (tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
        tm.tm_sec > 60)
        return std::nullopt;
    std::tm check = tm;
    const int64_t seconds = int64_t(::timegm(&check));
    if (check.tm_mday != tm.tm_mday) // 2026-02-30
        return std::nullopt;
    return (seconds - offsetMin * 60) * 1000 + ms;
}

int RunConsoleHistory(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::string host, db = HistoryStore::DefaultPath();
    int64_t sinceMs = 3'600'000;
    std::optional<int64_t> untilMs;
    bool json = false, csv = false;
    try {
        bool command = false;
        for (size_t i = 0; i < args.size(); ++i) {
            const OptionArg option = SplitOption(args[i]);
            const std::string& arg = option.name;
            const std::optional<std::string>& value = option.value;
            auto takeValue = [&] { return TakeOptionValue<HistoryUsageError>(option, args, i); };
            if ((arg == "--help" || arg == "-h") && !value) {
                out << kHistoryUsage;
                return kExitAnswered;
            } else if (arg == "--json" && !value) {
                json = true;
            } else if (arg == "--csv" && !value) {
                csv = true;
            } else if (arg == "--since") {
                const auto since = ParseHistoryDuration(takeValue());
                if (!since)
                    throw HistoryUsageError{"--since needs a duration such as 90s, 5m, 1h or 7d"};
                sinceMs = *since;
            } else if (arg == "--until") {
                untilMs = ParseHistoryTime(takeValue());
                if (!untilMs)
                    throw HistoryUsageError{
                        "--until needs a time such as 2026-12-15T01:02:03Z or Unix seconds"};
            } else if (arg == "--db") {
                db = takeValue();
                if (db.empty())
                    throw HistoryUsageError{"--db needs a file"};
            } else if (arg.size() > 1 && arg[0] == '-') {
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
        if (host.empty())
            throw HistoryUsageError{"history needs exactly one HOST"};
        if (json && csv)
            throw HistoryUsageError{"--json and --csv exclude each other"};
    } catch (const HistoryUsageError& e) {
        err << "sondrel-cli: " << e.message << '\n' << kHistoryUsage;
        return kExitUsageError;
    }

    const int64_t toMs = untilMs.value_or(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count());
    const int64_t fromMs = toMs - sinceMs;
    HistoryStore::Options options;
    options.path = db;
    options.readOnly = true;
    const HistoryStore store(options);
    if (!store.Persistent()) {
        err << "sondrel-cli: " << store.Problem() << '\n';
        return kExitNoAnswer;
    }
    // A first pass decides the resolution and counts; nothing is printed for no rows.
    size_t count = 0, addressWidth = 7;
    bool minutes = false;
    store.ForEach(host, fromMs, toMs, HistoryStore::Resolution::Auto, [&](const HistoryRow& row) {
        ++count;
        minutes = row.spanS != 0;
        addressWidth = std::max(addressWidth, row.address.size());
    });
    if (count == 0) {
        err << "sondrel-cli: no history of " << host << " from " << FormatHistoryTime(fromMs)
            << " to " << FormatHistoryTime(toMs) << '\n';
        return kExitNoAnswer;
    }
    const auto resolution =
        minutes ? HistoryStore::Resolution::Minutes : HistoryStore::Resolution::Samples;
    if (json)
        store.ForEach(host, fromMs, toMs, resolution,
                      [&](const HistoryRow& row) { WriteHistoryJsonRow(out, row); });
    else if (csv) {
        WriteHistoryCsvHeader(out);
        store.ForEach(host, fromMs, toMs, resolution,
                      [&](const HistoryRow& row) { WriteHistoryCsvRow(out, row); });
    } else
        WriteTable(out, store, host, fromMs, toMs, count, addressWidth, minutes);
    return kExitAnswered;
}
