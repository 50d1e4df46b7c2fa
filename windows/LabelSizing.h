#pragma once

class QLabel;

// The layouts were drawn for a narrower face than the desktop's sans-serif, so label widths
// follow the text. Heights and the anchor edge (left, right or centre, by the label's
// alignment) stay where the layout puts them.

// A label sized to its text: the width becomes the text's width, wider or narrower.
void AutoSizeWidth(QLabel* label);

// A label of fixed size: the width grows only when the text would otherwise be cut.
void WidenToFit(QLabel* label);
