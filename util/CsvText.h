#pragma once

#include <optional>
#include <string>

// The fields of the CSV exports (history rows, route hops), written the same way everywhere.

// Quoted, with quotes doubled, when it holds a separator, a quote or a line end; else as is.
std::string CsvField(const std::string& text);
// A figure with three decimals; empty when there is none.
std::string CsvFigure(const std::optional<double>& value);
