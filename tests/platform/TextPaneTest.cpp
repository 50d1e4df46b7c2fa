// The results pane widget and the byte-to-text rule behind it.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "LineMemo.h"
#include "TextBytes.h"

namespace {

TEST(LineMemo, KeepsLinesAsAppendedIncludingLeadingEmptyOnes) {
    LineMemo memo;
    EXPECT_TRUE(memo.Lines().isEmpty());
    memo.AppendLine(QString());
    EXPECT_EQ(memo.Lines(), QStringList{QString()});
    memo.AppendLine(QStringLiteral("Pinging 198.51.100.7 with 32 bytes of data:"));
    memo.AppendLine(QString());
    EXPECT_EQ(memo.Lines(),
              (QStringList{QString(), QStringLiteral("Pinging 198.51.100.7 with 32 bytes of data:"),
                           QString()}));
    EXPECT_EQ(memo.toPlainText(),
              QStringLiteral("\nPinging 198.51.100.7 with 32 bytes of data:\n"));
}

TEST(LineMemo, ClearingByAnyRouteEmptiesIt) {
    LineMemo memo;
    memo.AppendLine(QString());
    memo.ClearLines();
    EXPECT_TRUE(memo.Lines().isEmpty());
    memo.AppendLine(QString());
    memo.clear(); // the plain widget call, as a Clear command might use
    EXPECT_TRUE(memo.Lines().isEmpty());
    memo.AppendLine(QStringLiteral("a"));
    EXPECT_EQ(memo.Lines(), QStringList{QStringLiteral("a")});
}

TEST(LineMemo, ReadOnlyPaneKeepsTabAndFocus) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* memo = new LineMemo;
    auto* after = new QLineEdit;
    layout->addWidget(memo);
    layout->addWidget(after);
    memo->setReadOnly(true);
    memo->AppendLine(QStringLiteral("x"));
    window.show();
    QApplication::setActiveWindow(&window);
    memo->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return memo->hasFocus(); }, 2000));

    QTest::keyClick(memo, Qt::Key_Tab);
    EXPECT_TRUE(memo->hasFocus());
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("x"));

    memo->WantTabs = false;
    QTest::keyClick(memo, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
}

TEST(TextBytes, Utf8WhenValidElseLatin1) {
    EXPECT_EQ(TextFromBytes("caf\xc3\xa9"), QStringLiteral(u"caf\u00e9"));
    EXPECT_EQ(TextFromBytes("caf\xe9"), QStringLiteral(u"caf\u00e9"));
    EXPECT_EQ(TextFromBytes(std::string("a\0b", 3)).size(), 3);
    EXPECT_EQ(BytesFromText(QStringLiteral(u"caf\u00e9")), "caf\xc3\xa9");
}

} // namespace
