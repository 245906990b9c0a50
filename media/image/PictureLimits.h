#pragma once

#include <QSize>
#include <QtGlobal>

// The largest picture the program decodes, whatever reader takes it (our TGA decoder or one of
// Qt's). A forged header can announce 65535 x 65535 pixels over a few bytes; the limit is checked
// against the announced size before anything is allocated, and a picture beyond it is refused as "The
// picture is too large (W x H)". A side of 32768 pixels covers every real picture, and
// 256 M pixels (1 GiB at 32 bits) is the most memory one picture may take.
inline constexpr int MaxPictureSide = 32768;
inline constexpr qint64 MaxPicturePixels = 256LL * 1024 * 1024;

inline bool PictureFitsLimits(qint64 width, qint64 height) {
    return width <= MaxPictureSide && height <= MaxPictureSide && width * height <= MaxPicturePixels;
}

// What showing a picture may cost is bounded far below that: it is decoded at the size it is
// shown at (ShownPictureSize), which takes at most MaxShownPixels (8 MiB at 32 bits) however
// large the picture. JPEG is read at that size directly and TGA row by row; the readers of the
// other formats (PNG, BMP, GIF) can only decode a picture whole, and one that would take more than
// MaxWholeDecodeBytes that way is refused as too large, so that no picture costs 64 MiB to show.
inline constexpr qint64 MaxShownPixels = 2LL * 1024 * 1024;
inline constexpr qint64 MaxWholeDecodeBytes = 40LL * 1024 * 1024;

// The display area the viewer shows a record's picture in (the display frame, 280 x 240 dialog
// units): the size pictures are decoded at unless their owner asks for another.
inline constexpr QSize DisplayPictureSize(420, 390);
