#pragma once

#include <QPlainTextEdit>
#include <QStringList>

// A multi-line text pane that is filled line by line. It knows an empty pane from a pane
// holding one empty line, so that a leading empty line is kept. With WantTabs the Tab key
// stays in the pane (moving no focus) even while it is read-only.
class LineMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit LineMemo(QWidget* parent = nullptr);

    void AppendLine(const QString& line);
    // Appends the lines of `text` (separated by LF; the empty text is one empty line) as one
    // edit, then puts the caret at the start of the first of them and scrolls it into view.
    void AppendBlockCaretAtFirst(const QString& text);
    void ClearLines();
    QStringList Lines() const;
    int LineCount() const { return Lines().size(); }

    bool WantTabs = true;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // True while the pane holds exactly one line and that line is empty.
    bool one_empty_line_ = false;
    bool appending_ = false;
};
