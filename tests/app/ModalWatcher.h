#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

// Answers the modal windows a command opens while it runs: the save dialog as told (look at
// it, then type a name and press OK, or cancel), every message box by pressing OK after
// noting what it said. Any other modal window is closed and counted as unexpected.
class ModalWatcher {
public:
    struct Box {
        QString title, text;
        QMessageBox::Icon icon;
    };

    ModalWatcher() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start(5);
    }

    // The next save dialog: `look` sees it as it opened; an empty name cancels it.
    void AnswerSave(QString typed, std::function<void(QFileDialog&)> look = {}) {
        saves_.push_back({std::move(typed), std::move(look)});
    }

    std::vector<Box> Boxes;
    int SaveDialogs = 0;
    int Unexpected = 0;

private:
    struct SaveAnswer {
        QString typed;
        std::function<void(QFileDialog&)> look;
    };

    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            Boxes.push_back({box->windowTitle(), box->text(), box->icon()});
            box->accept();
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && !saves_.empty()) {
            ++SaveDialogs;
            SaveAnswer answer = std::move(saves_.front());
            saves_.erase(saves_.begin());
            if (answer.look)
                answer.look(*dialog);
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (answer.typed.isEmpty() || !name) {
                dialog->reject();
                return;
            }
            // The name typed, nothing picked in the file list (the proposed file is picked
            // there when it exists, and a pick outranks the typed name). Then OK.
            for (auto* view : dialog->findChildren<QAbstractItemView*>())
                if (view->selectionModel())
                    view->selectionModel()->clear();
            name->setText(answer.typed);
            QMetaObject::invokeMethod(dialog, "accept");
        } else {
            ++Unexpected;
            modal->close();
        }
    }

    QTimer timer_;
    std::vector<SaveAnswer> saves_;
};
