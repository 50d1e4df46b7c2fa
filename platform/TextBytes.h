#pragma once

#include <QString>
#include <string>
#include <string_view>

// Texts are byte strings below the window: UTF-8 where the bytes are valid UTF-8, else
// Latin-1, so that no byte is ever dropped on the way to the screen.
QString TextFromBytes(std::string_view bytes);
std::string BytesFromText(const QString& text);
