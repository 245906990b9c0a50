#pragma once
// Dialog templates are laid out in dialog units of "MS Sans Serif" 8 at 96 dpi, whose base
// units are 6 x 13 pixels: x px = dlu * 6 / 4, y px = dlu * 13 / 8, rounded as MulDiv rounds.

#include <QRect>

namespace dlu {

// MulDiv: a * b / c rounded half away from zero.
constexpr int MulDiv(int a, int b, int c) {
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

constexpr int X(int units) { return MulDiv(units, 6, 4); }
constexpr int Y(int units) { return MulDiv(units, 13, 8); }

// A template rectangle (x, y, width, height in dialog units) in pixels.
inline QRect Rect(int x, int y, int width, int height) {
    const int left = X(x), top = Y(y);
    return QRect(left, top, X(x + width) - left, Y(y + height) - top);
}

}  // namespace dlu
