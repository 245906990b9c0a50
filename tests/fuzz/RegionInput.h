#pragma once
// The input of the region builder's fuzz target, shared with the tool that makes its seeds:
//   key (3 bytes, 0x00BBGGRR little-endian), source format (1 byte), width, height (1 byte each,
//   taken modulo kMaxSide, plus 1), then the pixels row by row as red, green, blue bytes (missing
//   bytes read as 0).
// Small sides keep the per-pixel reference cheap enough for millions of runs.

#include <QByteArray>
#include <QImage>

#include <cstdint>

namespace region_input {

inline constexpr int kMaxSide = 40;
inline constexpr int kHeader = 6;

// The formats a skin bitmap may come in; every pixel is opaque, so each shows the same colour.
inline constexpr QImage::Format kFormats[] = {QImage::Format_RGB32,  QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied,
                                              QImage::Format_RGB888, QImage::Format_RGB16,  QImage::Format_Grayscale8};

struct Decoded {
    std::uint32_t key = 0;
    QImage image;
};

inline Decoded Decode(const std::uint8_t* data, std::size_t size) {
    const auto at = [&](std::size_t i) -> int { return i < size ? data[i] : 0; };
    Decoded decoded;
    decoded.key = std::uint32_t(at(0) | (at(1) << 8) | (at(2) << 16));
    const QImage::Format format = kFormats[std::size_t(at(3)) % std::size(kFormats)];
    const int width = at(4) % kMaxSide + 1;
    const int height = at(5) % kMaxSide + 1;
    QImage image(width, height, QImage::Format_RGB32);
    std::size_t next = kHeader;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, next += 3) image.setPixel(x, y, qRgb(at(next), at(next + 1), at(next + 2)));
    decoded.image = image.convertToFormat(format);
    return decoded;
}

// The seed form of a picture: its top-left corner of at most kMaxSide pixels a side, as RGB32.
inline QByteArray Encode(const QImage& picture, std::uint32_t key, int formatIndex) {
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const int width = qMin(image.width(), kMaxSide);
    const int height = qMin(image.height(), kMaxSide);
    QByteArray bytes;
    bytes.append(char(key & 0xFF)).append(char((key >> 8) & 0xFF)).append(char((key >> 16) & 0xFF));
    bytes.append(char(formatIndex)).append(char(width - 1)).append(char(height - 1));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = image.pixel(x, y);
            bytes.append(char(qRed(pixel))).append(char(qGreen(pixel))).append(char(qBlue(pixel)));
        }
    return bytes;
}

}  // namespace region_input
