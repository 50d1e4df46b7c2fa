#pragma once

#include <QString>
#include <string>

// Texts are byte strings below the window: UTF-8 where the bytes are valid UTF-8, else
// Latin-1, so that no byte is ever dropped on the way to the screen.
QString TextFromBytes(const std::string& bytes);
std::string BytesFromText(const QString& text);
