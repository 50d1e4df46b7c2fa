/*
 * Turns history rows and a host's range figures into text: CSV with a header row, JSON Lines, and
 * one summary line for people. Both formats share FormatHistoryTime for times and CsvFigure for
 * numbers, so a figure reads the same in each; JSON strings go through ValidUtf8 and then an
 * escaper, and an absent figure becomes null in JSON and "-" in the readable line. The
 * whole-vector writers only loop over the per-row writers, so rows streamed one at a time and rows
 * written together come out the same.
 */
#include "HistoryExport.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "CsvText.h"
#include "Utf8Text.h"

namespace {

// A host name is bytes as typed: made valid UTF-8 first (ValidUtf8), then quoted.
std::string JsonString(const std::string& bytes) {
    std::string out = "\"";
    // Iterating as unsigned char keeps bytes 0x80 and up positive, so they skip the control-byte
    // test below and are copied unchanged.
    for (unsigned char c : ValidUtf8(bytes)) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += char(c);
            }
        }
    }
    return out + '"';
}

std::string JsonNumber(const std::optional<double>& value) {
    return value ? CsvFigure(value) : std::string("null");
}

// Milliseconds as the table shows them: three decimals, "-" for none.
std::string Ms(const std::optional<double>& value) {
    if (!value)
        return "-";
    char text[48];
    // For example 2.5 becomes "2.500 ms".
    std::snprintf(text, sizeof text, "%.3f ms", *value);
    return text;
}

} // namespace

std::string FormatHistoryTime(int64_t timeMs) {
    // Division truncates toward zero, so a negative time is floored by hand: -1 ms gives seconds
    // -1 and ms 999, i.e. 1969-12-31T23:59:59.999Z.
    int64_t seconds = timeMs / 1000;
    int64_t ms = timeMs % 1000;
    if (ms < 0) {
        ms += 1000;
        --seconds;
    }
    const std::time_t t = std::time_t(seconds);
    std::tm utc{};
    ::gmtime_r(&t, &utc);
    char text[48];
    // For example 1500 ms gives 1970-01-01T00:00:01.500Z.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, int(ms));
    return text;
}

void WriteHistoryCsvHeader(std::ostream& out) {
    // Column order must match the fields written by WriteHistoryCsvRow.
    out << "host,address,time,span_s,sent,lost,rtt_ms,min_ms,max_ms,stddev_ms\n";
}

void WriteHistoryCsvRow(std::ostream& out, const HistoryRow& row) {
    out << CsvField(row.host) << ',' << CsvField(row.address) << ','
        << FormatHistoryTime(row.timeMs) << ',' << row.spanS << ',' << row.sent << ',' << row.lost
        << ',' << CsvFigure(row.rttMs) << ',' << CsvFigure(row.minMs) << ',' << CsvFigure(row.maxMs)
        << ',' << CsvFigure(row.stddevMs) << '\n';
}

void WriteHistoryJsonRow(std::ostream& out, const HistoryRow& row) {
    // The time is a quoted string; each object ends in a newline, one row per line.
    out << "{\"host\":" << JsonString(row.host) << ",\"address\":" << JsonString(row.address)
        << ",\"time\":\"" << FormatHistoryTime(row.timeMs) << "\",\"span_s\":" << row.spanS
        << ",\"sent\":" << row.sent << ",\"lost\":" << row.lost
        << ",\"rtt_ms\":" << JsonNumber(row.rttMs) << ",\"min_ms\":" << JsonNumber(row.minMs)
        << ",\"max_ms\":" << JsonNumber(row.maxMs) << ",\"stddev_ms\":" << JsonNumber(row.stddevMs)
        << "}\n";
}

void WriteHistoryCsv(std::ostream& out, const std::vector<HistoryRow>& rows) {
    WriteHistoryCsvHeader(out);
    for (const HistoryRow& row : rows)
        WriteHistoryCsvRow(out, row);
}

// No header and no enclosing array, so an empty vector writes nothing.
void WriteHistoryJson(std::ostream& out, const std::vector<HistoryRow>& rows) {
    for (const HistoryRow& row : rows)
        WriteHistoryJsonRow(out, row);
}

std::string HistoryFiguresLine(const RangeFigures& f) {
    char loss[32];
    // "%%" prints a literal percent sign, e.g. 33.333 becomes "33.3 %".
    std::snprintf(loss, sizeof loss, "%.1f %%", f.LossPercent());
    return "Sent " + std::to_string(f.sent) + ", lost " + std::to_string(f.lost) + " (" + loss +
           " loss); last " + Ms(f.last) + ", average " + Ms(f.average) + ", minimum " +
           Ms(f.minimum) + ", maximum " + Ms(f.maximum) + ", jitter " + Ms(f.jitter);
}

void WriteHistoryFiguresJson(std::ostream& out, const std::string& host, int64_t fromMs,
                             int64_t toMs, const RangeFigures& f) {
    // loss_percent always has a value and goes straight through CsvFigure; the optional figures
    // use JsonNumber and become null when absent.
    out << "{\"type\":\"summary\",\"host\":" << JsonString(host) << ",\"from\":\""
        << FormatHistoryTime(fromMs) << "\",\"to\":\"" << FormatHistoryTime(toMs)
        << "\",\"sent\":" << f.sent << ",\"lost\":" << f.lost
        << ",\"loss_percent\":" << CsvFigure(f.LossPercent())
        << ",\"last_ms\":" << JsonNumber(f.last) << ",\"avg_ms\":" << JsonNumber(f.average)
        << ",\"min_ms\":" << JsonNumber(f.minimum) << ",\"max_ms\":" << JsonNumber(f.maximum)
        << ",\"jitter_ms\":" << JsonNumber(f.jitter) << "}\n";
}
