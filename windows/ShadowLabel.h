#pragma once

#include <QColor>
#include <QPoint>
#include <QWidget>

// A one-line label drawn with a drop shadow: a copy of the text in the shadow colour,
// moved by the shadow offset, painted first and the text over it. No background of its own.
class ShadowLabel : public QWidget {
    Q_OBJECT
public:
    explicit ShadowLabel(const QString& text, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    void setAlignment(Qt::Alignment alignment);
    Qt::Alignment alignment() const { return alignment_; }
    void setTextColor(const QColor& color);
    QColor textColor() const { return textColor_; }
    void setShadowColor(const QColor& color);
    QColor shadowColor() const { return shadowColor_; }
    // Right and down are positive; (1, 1) is one pixel to the right and below.
    void setShadowOffset(QPoint offset);
    QPoint shadowOffset() const { return shadowOffset_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    QColor textColor_ = Qt::black;
    QColor shadowColor_ = Qt::black;
    QPoint shadowOffset_{1, 1};
};
