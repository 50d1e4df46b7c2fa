// The results pane widget and the byte-to-text rule behind it.
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTextCursor>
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

// A block far larger than the pieces the pane inserts it in, with a line longer than a piece
// and empty lines, lands line for line after what the pane held, the caret on its first line.
TEST(LineMemo, BlockOfLinesLandsLineForLineWithTheCaretOnItsFirstLine) {
    QStringList block;
    for (int i = 0; i < 3000; ++i)
        block << QStringLiteral("Record %1: Registrar WHOIS Server: whois.example.net").arg(i);
    block[0] = QString();
    block[1500] = QString(70000, QLatin1Char('x'));
    block[2999] = QString();
    // Lines that hold a line separator of their own stay whole: alone, at the start of a run
    // of lines, next to each other.
    for (const int i : {7, 32, 33, 2998})
        block[i] = QStringLiteral(u"part\u2028of one line %1").arg(i);
    const struct {
        const char* name;
        QStringList before; // appended line by line first
    } cases[] = {
        {"empty pane", {}},
        {"one empty line", {QString()}},
        {"lines", {QStringLiteral("a"), QString()}},
    };
    for (const auto& c : cases) {
        LineMemo memo;
        for (const QString& line : c.before)
            memo.AppendLine(line);
        memo.AppendLinesCaretAtFirst(block.size(),
                                     [&](qsizetype i, QString& text) { text += block[i]; });
        EXPECT_EQ(memo.Lines(), c.before + block) << c.name;
        EXPECT_EQ(memo.LineCount(), c.before.size() + block.size()) << c.name;
        EXPECT_EQ(memo.CaretLine(), c.before.size()) << c.name;
        EXPECT_EQ(memo.textCursor().positionInBlock(), 0) << c.name;
        memo.AppendLine(QStringLiteral("after"));
        EXPECT_EQ(memo.Lines(), c.before + block + QStringList{QStringLiteral("after")}) << c.name;
        EXPECT_EQ(memo.LineCount(), c.before.size() + block.size() + 1) << c.name;
        EXPECT_EQ(memo.CaretLine(), c.before.size() + block.size()) << c.name;
    }
}

// Lines share blocks of the document; a triple click still selects the one line under it,
// and a copy of a selection has a line end between lines.
TEST(LineMemo, TripleClickSelectsOneLineAndCopiesKeepLineEnds) {
    LineMemo memo;
    memo.resize(400, 300);
    memo.setReadOnly(true);
    QStringList block;
    for (int i = 0; i < 40; ++i)
        block << QStringLiteral("line %1").arg(i);
    memo.AppendLinesCaretAtFirst(block.size(),
                                 [&](qsizetype i, QString& text) { text += block[i]; });
    memo.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
    QTextCursor third(memo.document());
    third.setPosition(QStringLiteral("line 0\nline 1\nline 2").size() - 1);
    const QPoint at = memo.cursorRect(third).center();
    QTest::mouseDClick(memo.viewport(), Qt::LeftButton, {}, at);
    QTest::mousePress(memo.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(memo.viewport(), Qt::LeftButton, {}, at);
    const QString selected = memo.textCursor().selectedText();
    EXPECT_TRUE(selected.startsWith(QStringLiteral("line 2"))) << selected.toStdString();
    EXPECT_EQ(selected.size(), 7) << "the line and what ends it";
    EXPECT_EQ(memo.CaretLine(), 3);

    memo.selectAll();
    memo.copy();
    EXPECT_EQ(QApplication::clipboard()->text(), block.join(QLatin1Char('\n')));
}

TEST(LineMemo, BlockOfOneEmptyLineIsALineAndNoLinesAreNothing) {
    LineMemo memo;
    memo.AppendLinesCaretAtFirst(0, [](qsizetype, QString&) {});
    EXPECT_EQ(memo.LineCount(), 0);
    memo.AppendLinesCaretAtFirst(1, [](qsizetype, QString&) {});
    EXPECT_EQ(memo.Lines(), QStringList{QString()});
    EXPECT_EQ(memo.LineCount(), 1);
    memo.AppendLine(QStringLiteral("x"));
    EXPECT_EQ(memo.Lines(), (QStringList{QString(), QStringLiteral("x")}));
    memo.ClearLines();
    EXPECT_EQ(memo.LineCount(), 0);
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
