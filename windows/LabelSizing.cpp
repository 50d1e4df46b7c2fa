/*
 * Sets a label's width from its size hint while keeping its height and its left, right or centre
 * anchor where the layout put it.
 */
#include "LabelSizing.h"

#include <QLabel>

namespace {
// Right-aligned labels keep their right edge and centred ones their centre: left 10 and width 100
// narrowed to 60 gives left 30.
void SetWidthKeepingAnchor(QLabel* label, int width) {
    QRect place = label->geometry();
    const Qt::Alignment horizontal = label->alignment() & Qt::AlignHorizontal_Mask;
    if (horizontal & Qt::AlignRight)
        place.setLeft(place.right() + 1 - width);
    else if (horizontal & Qt::AlignHCenter)
        place.setLeft(place.left() + (place.width() - width) / 2);
    place.setWidth(width);
    label->setGeometry(place);
}
} // namespace

void AutoSizeWidth(QLabel* label) {
    SetWidthKeepingAnchor(label, label->sizeHint().width());
}

void WidenToFit(QLabel* label) {
    const int needed = label->sizeHint().width();
    if (needed > label->width())
        SetWidthKeepingAnchor(label, needed);
}
