#pragma once

#include <QString>

#include <string>

#include "Utf8Text.h"

// A name from a user, /etc/hosts or DNS as a window shows it inside other text (a table cell
// beside an address, a legend, an event line): its bytes as UTF-8 (others kept as "\xHH"), and
// when it holds anything that is not plainly left-to-right (right-to-left letters, marks,
// embeddings, overrides, isolates) it is wrapped in FIRST STRONG ISOLATE ... POP DIRECTIONAL
// ISOLATE, so that it can reorder nothing outside itself. A plain name comes back unchanged.
inline QString IsolatedText(const std::string& bytes) {
    const QString text = QString::fromStdString(ValidUtf8(bytes));
    for (const QChar c : text)
        if (c.unicode() >= 0x0590)
            return QChar(0x2068) + text + QChar(0x2069);
    return text;
}
