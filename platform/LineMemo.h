#pragma once

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QStringList>

#include <functional>

// A multi-line text pane that is filled line by line. It knows an empty pane from a pane
// holding one empty line, so that a leading empty line is kept. With WantTabs the Tab key
// stays in the pane (moving no focus) even while it is read-only.
class LineMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit LineMemo(QWidget* parent = nullptr);

    void AppendLine(const QString& line);
    // Appends `count` lines as one edit, each written by `appendLine(i, text)` onto the end
    // of `text`, then puts the caret at the start of the first of them and scrolls it into
    // view. The lines reach the document in pieces of about 32 Ki characters written into one
    // buffer, so a large block is never held whole a second time, and several lines share a
    // block of the document (Lines() and the rest still count every line).
    void AppendLinesCaretAtFirst(qsizetype count,
                                 const std::function<void(qsizetype, QString&)>& appendLine);
    void ClearLines();
    QStringList Lines() const;
    // Lines().size(), without building the list.
    int LineCount() const;
    // The line the caret is on, counted from 0 as Lines() counts.
    int CaretLine() const;

    bool WantTabs = true;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // True while the pane holds exactly one line and that line is empty.
    bool one_empty_line_ = false;
    bool appending_ = false;
    QElapsedTimer triple_click_; // since the last double click
};
