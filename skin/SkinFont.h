#pragma once
// The font every skinned window gives its controls: "Comic Sans MS" bold at a pixel height of
// 12 or 22 (Debian's fonts-comic-neue answers for Comic Sans MS through fontconfig).

#include <QFont>

inline QFont SkinFont(int pixelHeight) {
    QFont font(QStringLiteral("Comic Sans MS"));
    font.setPixelSize(pixelHeight);
    font.setWeight(QFont::Bold);
    font.setStyleHint(QFont::SansSerif);
    return font;
}
