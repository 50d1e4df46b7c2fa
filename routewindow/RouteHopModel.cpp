/*
 * Presents the route table's hops to Qt views, one row per entry of table_.Hops(), building each
 * cell's text from the table on every call. rows_ is the row count the views were last told of.
 * Refresh either resets the model when the table's hop count has changed, or reports every cell as
 * changed. Text makes each cell's string, and data serves it as display, tooltip and accessible
 * text. The History column's display is left empty for the delegate, which gets the HopRecord
 * pointer under kHopRecordRole.
 */
#include "RouteHopModel.h"

#include <QString>
#include <QStringList>

#include "IsolatedText.h"
#include "RouteExport.h"
#include "RouteTable.h"

namespace {

QString Ms(const std::optional<double>& ms) {
    return QString::fromStdString(FormatMs(ms));
}

// The latest latencies, newest last, for the sparkline's text.
QString RecentText(const HopRecord& hop, size_t count) {
    QStringList parts;
    const size_t size = hop.history.Size();
    // Only the last count samples: with count 10 and 25 kept, indices 15 to 24, newest last. Lost
    // probes read "lost" and answers read their ms to one decimal.
    for (size_t i = size > count ? size - count : 0; i < size; ++i) {
        const HopSample& s = hop.history[i];
        parts << (s.Lost() ? QStringLiteral("lost") : QString::number(double(s.ms), 'f', 1));
    }
    return parts.isEmpty() ? QStringLiteral("no probes yet")
                           : QStringLiteral("latest: ") + parts.join(QStringLiteral(", "));
}

} // namespace

RouteHopModel::RouteHopModel(const RouteTable& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {}

int RouteHopModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has rows.
    return parent.isValid() ? 0 : rows_;
}

int RouteHopModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

const HopRecord* RouteHopModel::RecordAt(int row) const {
    // Checked against both rows_ and the table. Between a table change and Refresh the two can
    // differ, and a row the views still know of must not read past the table's end.
    if (row < 0 || row >= rows_ || size_t(row) >= table_.Hops().size())
        return nullptr;
    return &table_.Hops()[size_t(row)];
}

QString RouteHopModel::Text(int row, int column) const {
    const HopRecord* hop = RecordAt(row);
    if (!hop)
        return {};
    switch (column) {
    case Hop:
        return QString::number(hop->hop);
    // One line per address the hop has answered from, with its name (if any) after two spaces,
    // passed through IsolatedText.
    case Host: {
        if (hop->addresses.empty())
            return QStringLiteral("??? (no answer)");
        QStringList lines;
        for (const auto& seen : hop->addresses)
            lines << (seen.name.empty()
                          ? QString::fromStdString(seen.address)
                          : QString::fromStdString(seen.address + "  ") + IsolatedText(seen.name));
        return lines.join(QLatin1Char('\n'));
    }
    // One line per address, in the same order as Host's lines, so the two columns line up. An
    // address without a known AS number gets an empty line.
    case As: {
        QStringList lines;
        for (const auto& seen : hop->addresses) {
            const AsnInfo* info = table_.AsnOf(seen.address);
            // Builds "AS" and the number, plus a space and the isolated name when there is a name.
            lines << (info && info->number
                          ? QString::fromStdString("AS" + std::to_string(*info->number) +
                                                   (info->name.empty() ? "" : " ")) +
                                IsolatedText(info->name)
                          : QString());
        }
        return lines.join(QLatin1Char('\n'));
    }
    case Loss:
        return QString::number(hop->LossPercent(), 'f', 1) + QStringLiteral(" %");
    case Sent:
        return QString::number(qulonglong(hop->sent));
    case Last:
        return Ms(hop->stats.Last());
    case Average:
        return Ms(hop->stats.Average());
    case Best:
        return Ms(hop->stats.Best());
    case Worst:
        return Ms(hop->stats.Worst());
    case StdDev:
        return Ms(hop->stats.StandardDeviation());
    case Jitter:
        return Ms(hop->stats.Jitter());
    case History:
        return RecentText(*hop, 10);
    default:
        return {};
    }
}

QVariant RouteHopModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !RecordAt(index.row()))
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // The History cell shows no text, so the sparkline delegate draws there. Its tooltip and
        // accessible text are still the latest latencies.
        return index.column() == History ? QVariant() : QVariant(Text(index.row(), index.column()));
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
        return Text(index.row(), index.column());
    case Qt::TextAlignmentRole:
        // Address and network text reads from the left, and the figures line up on the right.
        return index.column() == Host || index.column() == As
                   ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                   : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    case kHopRecordRole:
        // A pointer into table_.Hops(), as an integer the delegate can read back.
        return QVariant::fromValue(quintptr(RecordAt(index.row())));
    default:
        return {};
    }
}

QVariant RouteHopModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // Names in Column order. The array is sized by ColumnCount, so a name more than there are
    // columns fails to compile.
    static const char* const kNames[ColumnCount] = {"Hop",      "Host",     "AS",        "Loss",
                                                    "Sent",     "Last ms",  "Avg ms",    "Best ms",
                                                    "Worst ms", "StDev ms", "Jitter ms", "History"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(kNames[section])
                                                 : QVariant();
}

// A changed hop count needs a reset, because rows appear or vanish (a longer route, or a replaced
// table). Otherwise one dataChanged covers the whole grid. With no rows nothing is emitted, since
// index(-1, ...) would be invalid.
void RouteHopModel::Refresh() {
    const int rows = int(table_.Hops().size());
    if (rows != rows_) {
        beginResetModel();
        rows_ = rows;
        endResetModel();
        return;
    }
    if (rows_ > 0)
        emit dataChanged(index(0, 0), index(rows_ - 1, ColumnCount - 1));
}
