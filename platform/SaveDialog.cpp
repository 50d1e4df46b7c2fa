/*
 * Turns the remembered settings into a Qt save dialog and writes the chosen file back into
 * FileName. NameFilters converts the pipe-separated Filter into the filter strings that Execute
 * hands to the dialog.
 */
#include "SaveDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

QStringList TSaveDialog::NameFilters() const {
    QStringList filters;
    // Labels and patterns alternate, and a trailing label with no pattern is skipped; e.g.
    // "Text|*.txt;*.log" gives "Text (*.txt *.log)".
    const QStringList parts = Filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return filters;
}

bool TSaveDialog::Execute(QWidget* parent) {
    QFileDialog dialog(parent, Title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilters(NameFilters());
    dialog.setDefaultSuffix(DefaultExt);
    const QFileInfo proposed(FileName);
    if (proposed.isAbsolute()) {
        dialog.setDirectory(proposed.absolutePath());
        dialog.selectFile(proposed.fileName());
    } else {
        // A relative FileName is resolved against InitialDir, or against the working directory
        // when InitialDir is empty, so "out/log.txt" opens in the folder out below it.
        dialog.setDirectory(QDir(InitialDir.isEmpty() ? QStringLiteral(".") : InitialDir)
                                .absoluteFilePath(proposed.path()));
        dialog.selectFile(proposed.fileName());
    }
    // Cancel, or an accept with no selection, leaves FileName unchanged.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    FileName = dialog.selectedFiles().constFirst();
    return true;
}
