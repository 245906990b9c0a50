#pragma once
// The font every skinned window gives its controls: "Comic Sans MS" bold, 12 or 22 pixels high
// (Debian's fonts-comic-neue answers for Comic Sans MS through fontconfig).

#include <QFont>

class QWidget;

QFont SkinFont(int pixelHeight);

// Lowers the control's font size until its text fits its width on one line; a caption that the
// skin font makes too wide is shown whole rather than cut off.
void FitFontToWidth(QWidget* control, const QString& text);
