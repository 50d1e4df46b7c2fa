#include "MonitorFigures.h"

#include <algorithm>
#include <cctype>
#include <cmath>

RangeFigures SummariseRows(const std::vector<HistoryRow>& rows) {
    RangeFigures f;
    double sum = 0;
    int64_t answered = 0;
    double jitterSum = 0;
    int64_t jitterCount = 0;
    std::optional<double> previous;
    for (const HistoryRow& row : rows) {
        f.sent += row.sent;
        f.lost += row.lost;
        if (!row.rttMs)
            continue;
        const int64_t answers = std::max<int64_t>(1, row.sent - row.lost);
        const double low = row.minMs.value_or(*row.rttMs);
        const double high = row.maxMs.value_or(*row.rttMs);
        sum += *row.rttMs * double(answers);
        answered += answers;
        f.minimum = f.minimum ? std::min(*f.minimum, low) : low;
        f.maximum = f.maximum ? std::max(*f.maximum, high) : high;
        f.last = *row.rttMs;
        if (previous) {
            jitterSum += std::fabs(*row.rttMs - *previous);
            ++jitterCount;
        }
        previous = row.rttMs;
    }
    if (answered > 0)
        f.average = sum / double(answered);
    if (jitterCount > 0)
        f.jitter = jitterSum / double(jitterCount);
    return f;
}

std::vector<ChartColumn> DecimateRows(const std::vector<HistoryRow>& rows, int64_t fromMs,
                                      int64_t toMs, int columns) {
    std::vector<ChartColumn> out(size_t(std::max(0, columns)));
    if (columns <= 0 || toMs <= fromMs)
        return out;
    const double span = double(toMs - fromMs);
    for (const HistoryRow& row : rows) {
        if (row.timeMs < fromMs || row.timeMs >= toMs)
            continue;
        const auto c =
            std::min<size_t>(size_t(double(row.timeMs - fromMs) * columns / span), out.size() - 1);
        ChartColumn& column = out[c];
        column.sent += row.sent;
        column.lost += row.lost;
        if (!row.rttMs)
            continue;
        const int64_t answers = std::max<int64_t>(1, row.sent - row.lost);
        const double low = row.minMs.value_or(*row.rttMs);
        const double high = row.maxMs.value_or(*row.rttMs);
        if (column.answered == 0) {
            column.minimum = low;
            column.maximum = high;
        } else {
            column.minimum = std::min(column.minimum, low);
            column.maximum = std::max(column.maximum, high);
        }
        column.answered += answers;
        column.sum += *row.rttMs * double(answers);
    }
    return out;
}

std::vector<std::string> SplitHostList(const std::string& text) {
    std::vector<std::string> hosts;
    std::string current;
    auto flush = [&] {
        if (!current.empty() && std::find(hosts.begin(), hosts.end(), current) == hosts.end())
            hosts.push_back(current);
        current.clear();
    };
    for (char c : text) {
        if (c == ',' || c == ';' || std::isspace(static_cast<unsigned char>(c)))
            flush();
        else
            current += c;
    }
    flush();
    return hosts;
}

std::string FormatSpan(int64_t ms) {
    const int64_t s = std::max<int64_t>(0, ms / 1000);
    if (s < 60)
        return std::to_string(s) + " s";
    if (s < 3600)
        return std::to_string(s / 60) + " min";
    if (s < 86400) {
        const int64_t minutes = (s % 3600) / 60;
        return std::to_string(s / 3600) + " h" +
               (minutes ? " " + std::to_string(minutes) + " min" : std::string());
    }
    const int64_t hours = (s % 86400) / 3600;
    return std::to_string(s / 86400) + " d" +
           (hours ? " " + std::to_string(hours) + " h" : std::string());
}
