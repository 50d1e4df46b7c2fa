#pragma once

#include <QString>

#include <deque>
#include <optional>
#include <vector>

class QWidget;

// The modal one-line input query: caption, prompt, one line edit holding at most 255
// characters with its text preselected, OK (the default button) and Cancel. On OK `value`
// takes the typed text and true is returned; on Cancel `value` stays as it was.
bool InputQuery(QWidget* parent, const QString& caption, const QString& prompt, QString& value);

// Answers given in advance, so that tests and scripted runs need no person: while one is
// queued, InputQuery records what it was asked and takes the next answer instead of showing
// the dialog (nullopt answers Cancel).
class InputQueryAnswers {
public:
    struct Question {
        QString Caption;
        QString Prompt;
        QString Value;
    };

    static void Push(std::optional<QString> answer);
    static bool Pending();
    static std::optional<QString> Take();
    static void Clear();

    static std::vector<Question>& Asked();

private:
    static std::deque<std::optional<QString>>& Queue();
};
