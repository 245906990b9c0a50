#pragma once
// The window region of a skin bitmap: every pixel whose colour does not match the key. Windows
// whose artwork keys parts of their bitmap away take this shape (QWidget::setMask).

#include <QImage>
#include <QRegion>
#include <cstdint>
#include <optional>

// key is a colour value 0x00BBGGRR. A component matches within a tolerance window around the
// key's component: 0-16 for a black key, 239-255 for a white key, c-17..c+17 (clipped to 0-255)
// otherwise. The region is in the bitmap's pixel coordinates; none for a null bitmap.
std::optional<QRegion> BitmapToRegion(const QImage& bitmap, std::uint32_t key);
