/*
 * Draws a hop's recent latencies in its table cell, on top of the standard item painting. The hop
 * record comes from the model as a pointer under RouteHopModel::kHopRecordRole. Only the newest
 * samples that fit at two pixels each are drawn, scaled so the highest among them touches the top.
 */
#include "SparklineDelegate.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "ChartColours.h"
#include "HopRecord.h"
#include "RouteHopModel.h"

namespace {

// As many samples as the cell has room for at two pixels each.
constexpr int kPixelsPerSample = 2;

} // namespace

void SparklineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index);
    const auto* hop = reinterpret_cast<const HopRecord*>(
        index.data(RouteHopModel::kHopRecordRole).value<quintptr>());
    if (!hop || hop->history.Empty())
        return;
    const QRect area = option.rect.adjusted(3, 3, -3, -3);
    // Example: an area 120 pixels wide holds 60 samples; with 200 in the history, first is 140 and
    // samples 140 to 199 are drawn.
    const size_t room = size_t(std::max(1, area.width() / kPixelsPerSample));
    const size_t size = hop->history.Size();
    const size_t first = size > room ? size - room : 0;
    float worst = 0;
    for (size_t i = first; i < size; ++i)
        worst = std::max(worst, hop->history[i].ms);
    // If every shown sample is 0 ms, the division below would be by zero; 1 keeps them all on the
    // bottom edge.
    if (worst <= 0)
        worst = 1;
    const bool selected = option.state & QStyle::State_Selected;
    // Readable on the cell's background: the selection's when selected, else the base.
    const QColor background = option.palette.color(selected ? QPalette::Highlight : QPalette::Base);
    // Colours are chosen against a palette whose Base is the cell's real background.
    QPalette cell = option.palette;
    cell.setColor(QPalette::Base, background);
    const ChartColours colours = ChartColours::For(cell);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    QPainterPath line;
    bool open = false;
    for (size_t i = first; i < size; ++i) {
        const HopSample& s = hop->history[i];
        const qreal x = area.left() + qreal(i - first) * kPixelsPerSample;
        if (s.Lost()) {
            painter->setPen(QPen(colours.loss, 1));
            painter->drawLine(QPointF(x, area.bottom()), QPointF(x, area.bottom() - 4));
            // Ending the open stretch makes the next received sample start a new subpath, so the
            // line never bridges a loss.
            open = false;
            continue;
        }
        const qreal y = area.bottom() - qreal(s.ms / worst) * area.height();
        if (open)
            line.lineTo(x, y);
        else
            line.moveTo(x, y);
        open = true;
    }
    painter->setPen(
        QPen(selected ? option.palette.color(QPalette::HighlightedText) : colours.line, 1.2));
    painter->drawPath(line);
    painter->restore();
}

QSize SparklineDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    return QStyledItemDelegate::sizeHint(option, index).expandedTo(QSize(120, 22));
}
