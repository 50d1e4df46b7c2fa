#pragma once

#include <string>
#include <string_view>

// A line as a terminal may be shown it: control characters a server may have sent (C0 but
// tab, DEL, C1, and so every escape sequence's introducer) become visible text in the
// notation of `cat -v` (ESC is "^[", DEL "^?", the C1 CSI "M-^["), so that an answer can
// neither retitle the window, clear the screen nor write the clipboard. C1 controls are read
// as UTF-8 code points in a line that is valid UTF-8, and as single bytes in one that is not
// (a Latin-1 line); every other character passes unchanged.
std::string VisibleOnTerminal(std::string_view line);
