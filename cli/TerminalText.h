#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A line as a terminal may be shown it: control characters a server may have sent (C0 but
// tab, DEL, C1, and so every escape sequence's introducer) become visible text in the
// notation of `cat -v` (ESC is "^[", DEL "^?", the C1 CSI "M-^["), so that an answer can
// neither retitle the window, clear the screen nor write the clipboard. In a line that is valid
// UTF-8, C1 controls are read as code points, and the characters that reorder or break what
// follows without showing themselves (bidirectional marks, embeddings, overrides and isolates,
// the line and paragraph separators) are shown by their number ("<U+202E>"); in one that is
// not (a Latin-1 line) C1 controls are single bytes. Every other character passes unchanged.
std::string VisibleOnTerminal(std::string_view line);

// The character at `i` of UTF-8 text when a terminal must not be sent it as it is: DEL, a C1
// control, a bidirectional control (U+061C, U+200E/F, U+202A-E, U+2066-9), the line or
// paragraph separator (U+2028/9). The length of its UTF-8 sequence, with `code` set; 0 for
// every other character.
size_t HiddenCharacterAt(std::string_view text, size_t i, char32_t& code);
