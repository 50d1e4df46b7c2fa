#include "LineMemo.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

LineMemo::LineMemo(QWidget* parent) : QPlainTextEdit(parent) {
    // Any change made other than by AppendLine (clear, setPlainText, typing) ends the
    // one-empty-line state; the document's own text tells the rest.
    connect(document(), &QTextDocument::contentsChanged, this, [this] {
        if (!appending_)
            one_empty_line_ = false;
    });
}

void LineMemo::AppendLine(const QString& line) {
    appending_ = true;
    QTextDocument* doc = document();
    const bool empty = doc->isEmpty() && !one_empty_line_;
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    if (!empty)
        cursor.insertBlock();
    cursor.insertText(line);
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
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0)
            piece += QLatin1Char('\n');
        appendLine(i, piece);
        if (piece.size() >= kPieceChars) {
            written += piece.size();
            cursor.insertText(piece);
            piece.resize(0); // keeps the buffer for the next piece
        }
    }
    written += piece.size();
    cursor.insertText(piece);
    cursor.endEditBlock();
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
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        lines << block.text();
    return lines;
}

int LineMemo::LineCount() const {
    const QTextDocument* doc = document();
    if (doc->isEmpty() && !one_empty_line_)
        return 0;
    return doc->blockCount();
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
