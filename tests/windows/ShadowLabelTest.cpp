// The shadowed label: a black copy of the text one pixel right and below, under the text.
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "ShadowLabel.h"

namespace {

QImage Render(ShadowLabel& label) {
    QImage image(label.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    label.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

TEST(ShadowLabel, ShadowIsTheTextMovedOnePixelRightAndDown) {
    ShadowLabel label(QStringLiteral(" Sondrel "));
    QFont font = label.font();
    font.setPixelSize(24);
    font.setBold(true);
    font.setItalic(true);
    // Whole pixels only, so every pixel is either text, shadow or background.
    font.setStyleStrategy(QFont::NoAntialias);
    label.setFont(font);
    label.resize(102, 28);
    label.setAlignment(Qt::AlignCenter);
    const QColor green(0, 128, 0);
    label.setTextColor(green);
    label.setShadowColor(Qt::black);
    label.setShadowOffset({1, 1});

    const QImage image = Render(label);
    int text = 0, shadow = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c == green) {
                ++text;
                // Below and to the right of every text pixel lies text or shadow.
                if (x + 1 < image.width() && y + 1 < image.height()) {
                    const QColor next = image.pixelColor(x + 1, y + 1);
                    EXPECT_TRUE(next == green || next == Qt::black) << x << "," << y;
                }
            } else if (c == Qt::black) {
                ++shadow;
                // Every shadow pixel is a text pixel moved by (1, 1).
                ASSERT_GT(x, 0);
                ASSERT_GT(y, 0);
                EXPECT_EQ(image.pixelColor(x - 1, y - 1), green) << x << "," << y;
            } else {
                EXPECT_EQ(c, QColor(Qt::white)) << "no background of its own";
            }
        }
    }
    EXPECT_GT(text, 50);
    EXPECT_GT(shadow, 20);
}

} // namespace
