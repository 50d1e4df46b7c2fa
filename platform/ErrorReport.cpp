#include "ErrorReport.h"

#include <QApplication>
#include <QMessageBox>

#include "ApplicationTitle.h"
#include "TextBytes.h"

std::string ErrorReportText(const std::string& message) {
    // A message that already ends with a full stop keeps its one stop.
    if (!message.empty() && message.back() == '.')
        return message;
    return message + ".";
}

void ShowDefaultErrorReport(const std::string& message) noexcept {
    try {
        QMessageBox box(QMessageBox::Critical, ApplicationTitle(),
                        TextFromBytes(ErrorReportText(message)), QMessageBox::Ok,
                        QApplication::activeWindow());
        box.exec();
    } catch (...) {
        // Nothing sensible is left to do when even the report fails.
    }
}
