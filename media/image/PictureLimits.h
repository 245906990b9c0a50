#pragma once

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
