/*
 * Asks for one line of text in a modal dialog, unless answers were queued beforehand. In that case
 * it records the question and takes the next answer without showing anything. The answer queue and
 * the list of questions are function-local statics shared by every call: Push fills the queue,
 * Take empties it one answer at a time, and only Clear forgets the recorded questions.
 */
#include "InputQuery.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kMaxInputLength = 255;

} // namespace

bool InputQuery(QWidget* parent, const QString& caption, const QString& prompt, QString& value) {
    if (InputQueryAnswers::Pending()) {
        // The question keeps the value as it was on entry, before an answer replaces it.
        InputQueryAnswers::Asked().push_back({caption, prompt, value});
        std::optional<QString> answer = InputQueryAnswers::Take();
        // A nullopt answer acts as Cancel and leaves value as it was.
        if (!answer)
            return false;
        // Cut to the line edit's limit: a 300-character answer keeps its first 255.
        value = answer->left(kMaxInputLength);
        return true;
    }

    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("InputQuery"));
    dialog.setWindowTitle(caption);
    dialog.setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* label = new QLabel(prompt, &dialog);
    label->setObjectName(QStringLiteral("Prompt"));
    auto* edit = new QLineEdit(&dialog);
    edit->setObjectName(QStringLiteral("Value"));
    // Set before the text, so a preset value longer than 255 characters is truncated too.
    edit->setMaxLength(kMaxInputLength);
    edit->setText(value);
    edit->selectAll();
    edit->setAccessibleName(prompt);
    label->setBuddy(edit);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    dialog.setMinimumWidth(300);
    edit->setFocus();

    // Closing the dialog or pressing Esc rejects it as Cancel does.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    value = edit->text();
    return true;
}

std::deque<std::optional<QString>>& InputQueryAnswers::Queue() {
    static std::deque<std::optional<QString>> queue;
    return queue;
}

std::vector<InputQueryAnswers::Question>& InputQueryAnswers::Asked() {
    static std::vector<Question> asked;
    return asked;
}

void InputQueryAnswers::Push(std::optional<QString> answer) {
    Queue().push_back(std::move(answer));
}

bool InputQueryAnswers::Pending() {
    return !Queue().empty();
}

std::optional<QString> InputQueryAnswers::Take() {
    // The queue must not be empty here, and InputQuery checks Pending before calling.
    std::optional<QString> answer = std::move(Queue().front());
    Queue().pop_front();
    return answer;
}

void InputQueryAnswers::Clear() {
    Queue().clear();
    Asked().clear();
}
