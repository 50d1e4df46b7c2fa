#pragma once

#include <QString>

class QWidget;

// A standard file-save dialog with remembered settings: it proposes the file chosen last.
class TSaveDialog {
public:
    QString DefaultExt;
    QString FileName;
    // Pairs of label and pattern joined by "|", e.g. "Text [*.txt]|*.txt".
    QString Filter;
    QString InitialDir;
    QString Title;

    // Runs the dialog modally; on OK FileName holds the chosen file and true is returned.
    // An existing file is replaced without asking.
    bool Execute(QWidget* parent);

    // The Qt name filters for Filter: "label (pattern ...)" per pair.
    QStringList NameFilters() const;
};
