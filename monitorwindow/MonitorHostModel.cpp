/*
 * Serves the hosts' table to Qt views. Each cell's text is built on demand from the stored rows,
 * and the same text answers the display, tooltip and accessible roles. SetRows replaces every row
 * at once and records the current time, which the Since column measures against. A change in the
 * row count resets the model; otherwise one dataChanged covers every cell. The State column's
 * colour is taken from the application palette on each read, so it follows a change between light
 * and dark.
 */
#include "MonitorHostModel.h"

#include <QBrush>
#include <QColor>
#include <QGuiApplication>

#include <algorithm>

#include "ChartColours.h"
#include "IsolatedText.h"

namespace {

// Shows one decimal place, or a dash when there is no figure.
QString Ms(const std::optional<double>& ms) {
    return ms ? QString::number(*ms, 'f', 1) : QStringLiteral("-");
}

} // namespace

MonitorHostModel::MonitorHostModel(QObject* parent) : QAbstractTableModel(parent) {}

int MonitorHostModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int MonitorHostModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString MonitorHostModel::StateText(HostState state) {
    return state == HostState::Unknown ? QStringLiteral("Waiting")
                                       : QString::fromLatin1(HostStateName(state));
}

// A row or column out of range gives an empty string.
QString MonitorHostModel::Text(int row, int column) const {
    if (row < 0 || size_t(row) >= rows_.size())
        return {};
    const Row& r = rows_[size_t(row)];
    const RangeFigures& f = r.figures;
    switch (column) {
    case Host:
        // The numeric address goes in front only when it is known and differs from what was typed,
        // so a host typed as an address shows once.
        if (r.address.empty() || r.address == r.host)
            return IsolatedText(r.host);
        return QString::fromStdString(r.address + "  ") + IsolatedText(r.host);
    case State:
        // A problem message takes the place of the state.
        return r.problem.empty() ? StateText(r.state) : QString::fromStdString(r.problem);
    case Last:
        return Ms(f.last);
    case Average:
        return Ms(f.average);
    case Minimum:
        return Ms(f.minimum);
    case Maximum:
        return Ms(f.maximum);
    case Jitter:
        return Ms(f.jitter);
    case Loss:
        // Loss shows only once something was sent; a host with nothing sent shows a dash rather
        // than a percentage.
        return f.sent > 0 ? QString::number(f.LossPercent(), 'f', 1) + QStringLiteral(" %")
                          : QStringLiteral("-");
    case Since:
        // Elapsed time is measured against the nowMs_ given to SetRows, so it only advances when
        // SetRows is called again. A changedMs of 0 means no change yet.
        return r.changedMs > 0 ? QString::fromStdString(FormatSpan(nowMs_ - r.changedMs))
                               : QStringLiteral("-");
    default:
        return {};
    }
}

QVariant MonitorHostModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || size_t(index.row()) >= rows_.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
        return Text(index.row(), index.column());
    case Qt::TextAlignmentRole:
        // This relies on Host and State being the first two columns: they align left as text, and
        // the figures after them align right so their digits line up.
        return index.column() <= State ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                       : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        if (index.column() == State) {
            // Readable on the table's background, light or dark.
            const ChartColours colours = ChartColours::For(QGuiApplication::palette());
            switch (rows_[size_t(index.row())].state) {
            case HostState::Down:
                return QBrush(colours.down);
            case HostState::Degraded:
                return QBrush(colours.degraded);
            case HostState::Up:
                return QBrush(colours.up);
            default:
                break;
            }
        }
        return {};
    default:
        return {};
    }
}

QVariant MonitorHostModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // Indexed by Column, so the order of these names must follow the enum.
    static const char* const kNames[ColumnCount] = {"Host",      "State",  "Last ms",
                                                    "Avg ms",    "Min ms", "Max ms",
                                                    "Jitter ms", "Loss",   "Since change"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(kNames[section])
                                                 : QVariant();
}

void MonitorHostModel::SetRows(std::vector<Row> rows, int64_t nowMs) {
    nowMs_ = nowMs;
    // A different row count needs a reset so views can drop or add rows. With the same count,
    // views keep their selection and scroll position and are told of the change by one
    // dataChanged.
    if (rows.size() != rows_.size()) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
        return;
    }
    rows_ = std::move(rows);
    // With no rows, index(-1, ...) would be invalid, so no signal is sent.
    if (!rows_.empty())
        emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, ColumnCount - 1));
}
