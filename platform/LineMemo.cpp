#include "LineMemo.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <vector>

LineMemo::LineMemo(QWidget* parent) : QPlainTextEdit(parent) {
    // Any change made other than by AppendLine (clear, setPlainText, typing) ends the
    // one-empty-line state; the document's own text tells the rest.
    connect(document(), &QTextDocument::contentsChanged, this, [this] {
        if (!appending_)
            one_empty_line_ = false;
    });
}

namespace {

// A block normally holds several lines, parted by line separators: Qt's document costs about
// as much per block as per kilobyte of text, so a large answer in blocks of one line each
// takes several times as long to insert. A line that holds a line separator of its own stays
// one block, marked so.
constexpr qsizetype kLinesPerBlock = 16;
// Longer lines are a block of their own.
constexpr qsizetype kLongLineChars = 4096;
constexpr int kWholeLine = 1; // block user state
constexpr QChar kLineSeparator(QChar::LineSeparator);

bool IsWholeLine(const QTextBlock& block) {
    return block.userState() == kWholeLine;
}

qsizetype LinesIn(const QTextBlock& block) {
    return IsWholeLine(block) ? 1 : block.text().count(kLineSeparator) + 1;
}

} // namespace

void LineMemo::AppendLine(const QString& line) {
    appending_ = true;
    QTextDocument* doc = document();
    const bool empty = doc->isEmpty() && !one_empty_line_;
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    if (!empty)
        cursor.insertBlock();
    cursor.insertText(line);
    cursor.block().setUserState(line.contains(kLineSeparator) ? kWholeLine : -1);
    one_empty_line_ = empty && line.isEmpty();
    appending_ = false;
    // Like an edit control that takes the new text at its caret: the new line comes into view.
    setTextCursor(cursor);
    ensureCursorVisible();
}

void LineMemo::AppendLinesCaretAtFirst(qsizetype count,
                                       const std::function<void(qsizetype, QString&)>& appendLine) {
    if (count <= 0)
        return;
    constexpr qsizetype kPieceChars = 32 * 1024;
    appending_ = true;
    QTextDocument* doc = document();
    const bool empty = doc->isEmpty() && !one_empty_line_;
    const int first = empty ? 0 : doc->blockCount();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    // One edit: a large block costs one layout pass, not one per line or piece.
    cursor.beginEditBlock();
    if (!empty)
        cursor.insertBlock();
    QString piece;
    piece.reserve(kPieceChars + 1024);
    qsizetype written = 0;
    std::vector<int> wholeLines; // blocks (counted from the first new one) of one such line
    int block = 0;
    qsizetype inBlock = 0; // lines in the current block so far
    for (qsizetype i = 0; i < count; ++i) {
        qsizetype separator = -1;
        if (i > 0) {
            separator = piece.size();
            const bool newBlock = inBlock == kLinesPerBlock;
            piece += newBlock ? QChar(QLatin1Char('\n')) : kLineSeparator;
            if (newBlock)
                ++block, inBlock = 0;
        }
        const qsizetype start = piece.size();
        appendLine(i, piece);
        ++inBlock;
        // A line holding a separator of its own, and a long one, get a block of their own,
        // parted from the line before and from the next: the one stays one line, and the other
        // is laid out alone when it shows rather than with fifteen others.
        const bool ownSeparator = QStringView(piece).mid(start).contains(kLineSeparator);
        if (ownSeparator || piece.size() - start > kLongLineChars) {
            if (separator >= 0 && inBlock > 1) {
                piece[separator] = QLatin1Char('\n');
                ++block;
            }
            if (ownSeparator)
                wholeLines.push_back(block);
            inBlock = kLinesPerBlock;
        }
        if (piece.size() >= kPieceChars) {
            written += piece.size();
            cursor.insertText(piece);
            piece.resize(0); // keeps the buffer for the next piece
        }
    }
    written += piece.size();
    cursor.insertText(piece);
    cursor.endEditBlock();
    // New blocks may take the state of the block they were split from: every one is set.
    auto whole = wholeLines.begin();
    int index = 0;
    for (QTextBlock b = doc->findBlockByNumber(first); b.isValid(); b = b.next(), ++index) {
        const bool isWhole = whole != wholeLines.end() && *whole == index;
        b.setUserState(isWhole ? kWholeLine : -1);
        if (isWhole)
            ++whole;
    }
    one_empty_line_ = empty && written == 0;
    appending_ = false;
    setTextCursor(QTextCursor(doc->findBlockByNumber(first)));
    ensureCursorVisible();
}

void LineMemo::ClearLines() {
    clear();
    one_empty_line_ = false;
}

QStringList LineMemo::Lines() const {
    const QTextDocument* doc = document();
    if (doc->isEmpty() && !one_empty_line_)
        return {};
    QStringList lines;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        if (IsWholeLine(block) || !text.contains(kLineSeparator))
            lines << text;
        else
            lines << text.split(kLineSeparator);
    }
    return lines;
}

int LineMemo::LineCount() const {
    const QTextDocument* doc = document();
    if (doc->isEmpty() && !one_empty_line_)
        return 0;
    qsizetype lines = 0;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        lines += LinesIn(block);
    return int(lines);
}

int LineMemo::CaretLine() const {
    const QTextCursor caret = textCursor();
    const QTextBlock at = caret.block();
    qsizetype line = 0;
    for (QTextBlock block = document()->begin(); block.isValid() && block != at;
         block = block.next())
        line += LinesIn(block);
    if (!IsWholeLine(at))
        line += QStringView(at.text()).left(caret.positionInBlock()).count(kLineSeparator);
    return int(line);
}

// A triple click selects one line, as it would were every line a block of its own.
void LineMemo::mouseDoubleClickEvent(QMouseEvent* event) {
    QPlainTextEdit::mouseDoubleClickEvent(event);
    triple_click_.start();
}

void LineMemo::mousePressEvent(QMouseEvent* event) {
    const bool triple = event->button() == Qt::LeftButton && triple_click_.isValid() &&
                        !triple_click_.hasExpired(QApplication::doubleClickInterval());
    triple_click_.invalidate();
    QPlainTextEdit::mousePressEvent(event);
    if (!triple)
        return;
    const QTextCursor at = cursorForPosition(event->position().toPoint());
    const QTextBlock block = at.block();
    const QString text = block.text();
    if (IsWholeLine(block) || !text.contains(kLineSeparator))
        return;
    const qsizetype p = at.positionInBlock();
    const qsizetype from = p == 0 ? 0 : text.lastIndexOf(kLineSeparator, p - 1) + 1;
    qsizetype to = text.indexOf(kLineSeparator, p);
    if (to < 0)
        to = text.size();
    QTextCursor line(document());
    line.setPosition(block.position() + int(from));
    line.setPosition(block.position() + int(to), QTextCursor::KeepAnchor);
    // With what ends the line, as the block's own selection has.
    line.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    setTextCursor(line);
}

void LineMemo::keyPressEvent(QKeyEvent* event) {
    const bool plainTab = (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) &&
                          !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (WantTabs && plainTab && isReadOnly()) {
        event->accept(); // kept, but a read-only pane inserts nothing
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

bool LineMemo::focusNextPrevChild(bool next) {
    if (WantTabs)
        return false;
    return QPlainTextEdit::focusNextPrevChild(next);
}
