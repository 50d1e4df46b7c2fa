#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class DesktopOpener;

// Asks the desktop's file manager to show the properties of a file (full path). `done` gets
// true when a file manager accepted the request, at once or once it has answered.
void ShowFileProperties(DesktopOpener& opener, const QString& fileName,
                        std::function<void(bool)> done);

// Our own properties window, for when no file manager answers: the file's path, size and
// date, and the program's version information. A separate window; freed when closed.
class TFilePropertiesForm : public QDialog {
    Q_OBJECT
public:
    TFilePropertiesForm(const QString& fileName, QWidget* parent);

    // The shown value of a row, by its caption ("Location", "Size", "FileVersion", ...);
    // empty when there is no such row.
    QString Value(const QString& caption) const;
};
