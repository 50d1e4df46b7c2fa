#include "CsvText.h"

#include <cstdio>

namespace {

// A spreadsheet runs a cell starting with one of these as a formula (DDE and the like).
bool ReadAsFormula(const std::string& text) {
    return !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string::npos;
}

} // namespace

std::string CsvField(const std::string& text) {
    const bool formula = ReadAsFormula(text);
    if (!formula && text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    // A leading apostrophe makes it text in the spreadsheet, inside the quotes so that the
    // cell's other characters stay as they were.
    std::string quoted = formula ? "\"'" : "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string CsvFigure(const std::optional<double>& value) {
    if (!value)
        return {};
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", *value);
    return text;
}
