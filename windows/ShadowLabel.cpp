#include "ShadowLabel.h"

#include <QPainter>

ShadowLabel::ShadowLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setAutoFillBackground(false);
    // A plain widget has no text a screen reader could read: the painted text is its name.
    setAccessibleName(text.trimmed());
}

void ShadowLabel::setText(const QString& text) {
    text_ = text;
    setAccessibleName(text.trimmed());
    updateGeometry();
    update();
}

void ShadowLabel::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

void ShadowLabel::setTextColor(const QColor& color) {
    textColor_ = color;
    update();
}

void ShadowLabel::setShadowColor(const QColor& color) {
    shadowColor_ = color;
    update();
}

void ShadowLabel::setShadowOffset(QPoint offset) {
    shadowOffset_ = offset;
    update();
}

QSize ShadowLabel::sizeHint() const {
    const QSize text = fontMetrics().size(Qt::TextSingleLine, text_);
    return text + QSize(qAbs(shadowOffset_.x()), qAbs(shadowOffset_.y()));
}

void ShadowLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    // The text's own box leaves room for the shadow on the side it falls to.
    const QRect box = rect().adjusted(qMax(0, -shadowOffset_.x()), qMax(0, -shadowOffset_.y()),
                                      -qMax(0, shadowOffset_.x()), -qMax(0, shadowOffset_.y()));
    const int flags = int(alignment_) | Qt::TextSingleLine;
    painter.setPen(shadowColor_);
    painter.drawText(box.translated(shadowOffset_), flags, text_);
    painter.setPen(textColor_);
    painter.drawText(box, flags, text_);
}
