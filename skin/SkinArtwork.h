#pragma once
// Turns the skin sources (SVG, res/skin) into skin bitmaps. The build renders every source once at
// the window's own pixel size into the 24-bit bitmaps compiled into the program; a screen with a
// device pixel ratio above 1 gets the same source rendered again at that ratio, so it stays crisp.
//
// A source may hold a group with id "key": the parts of the bitmap it covers become the window
// colour key 0x00FF00 (see BitmapToRegion) and cut the window's shape. The key is decided per
// pixel of the bitmap's own size with a hard threshold after the antialiased rendering, and the
// artwork under it is rendered without it, so no pixel ends up half green: a blend would match
// neither the key nor the artwork and show as a green fringe on the window's edge.

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace skin_artwork {

inline constexpr QRgb kKeyColour = 0xFF00FF00;  // 0x00FF00 (pure green) as a Qt colour

// The source rendered at size * ratio pixels (24-bit, no alpha), keyed pixels pure key colour.
// A null image when the source cannot be read.
QImage Render(const QByteArray& svg, QSize size, qreal ratio = 1.0);

}  // namespace skin_artwork
