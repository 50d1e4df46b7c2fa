#pragma once

#include <optional>
#include <string>
#include <string_view>

// The fields of the CSV exports (history rows, route hops), written the same way everywhere.

// A text cell: quoted, with quotes doubled, when it holds a separator, a quote or a line end;
// else as is. Text a spreadsheet would run as a formula (starting with =, +, -, @, tab or
// carriage return) is quoted with an apostrophe put before it, so that it is shown, not run.
// Numbers go through CsvFigure, never here: a negative figure stays a number.
std::string CsvField(const std::string& text);
// A figure with three decimals; empty when there is none.
std::string CsvFigure(const std::optional<double>& value);
