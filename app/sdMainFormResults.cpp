// The File and Results menu commands: save, exit, clear, copy.
#include "sdMainForm.h"

#include <QClipboard>
#include <QGuiApplication>

#include <string>

#include "FileReplace.h"
#include "LineMemo.h"
#include "TextBytes.h"

// The pane's lines, each ended by CR LF, in UTF-8, nothing added. The working directory is
// left as it was: the dialog never changes it and neither does the save.
void TsdMainForm::Saveas1Click() {
    if (!SaveDialog.Execute(this))
        return;
    std::string bytes;
    for (const QString& line : ResultsMemo->Lines())
        bytes += BytesFromText(line) + "\r\n";
    SaveFileReplacing(BytesFromText(SaveDialog.FileName), bytes);
}

void TsdMainForm::Exit1Click() {
    close();
}

void TsdMainForm::Clear1Click() {
    ResultsMemo->ClearLines();
}

// Plain text only, each line ended as text on this desktop is (LF).
void TsdMainForm::CopytoClipboard1Click() {
    ResultsMemo->selectAll();
    QString text;
    for (const QString& line : ResultsMemo->Lines())
        text += line + QLatin1Char('\n');
    QGuiApplication::clipboard()->setText(text);
}
