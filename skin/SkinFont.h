#pragma once
// The font every skinned window gives its controls: "Comic Sans MS" bold, of a cell height
// (ascent plus descent) of 12 or 22 pixels, variable pitch, sans-serif family (Debian's
// fonts-comic-neue answers for Comic Sans MS through fontconfig).
//
// A QFont is a value each control holds its own copy of, so a window that sets its controls up
// again makes the new font, gives it to the controls, and only then lets its old one go: no
// control is ever left with a font that is gone.

#include <QFont>

class QWidget;

QFont SkinFont(int cellHeight);

// Lowers the control's font size until its text fits its width on one line; a caption that the
// skin font makes too wide is shown whole rather than cut off.
void FitFontToWidth(QWidget* control, const QString& text);
