#pragma once

// A deliberately plain TGA writer for the tests: it builds files byte by byte so the decoder can be checked
// against pictures whose every stored byte is known.

#include <QByteArray>
#include <QRgb>
#include <QVector>

#include <algorithm>

namespace tgatest {

struct Layout {
    int imageType = 2;       // 1, 2, 3, 9, 10, 11
    int depth = 24;          // bits per stored pixel (index size for mapped images)
    int mapEntryBits = 0;    // colour map entry size for mapped images
    bool attribute = false;  // 16-bit pixels/entries: the descriptor declares the attribute bit as alpha
    bool topDown = false;
    bool rightToLeft = false;
    int idLength = 0;
    int mapFirst = 0;

    bool Mapped() const { return (imageType & 7) == 1; }
    bool Grey() const { return (imageType & 7) == 3; }
    bool Rle() const { return (imageType & 8) != 0; }
    int ColourBits() const { return Mapped() ? mapEntryBits : depth; }
    int AlphaBits() const {
        const int bits = ColourBits();
        if (bits == 32) return 8;
        if (bits == 16 && attribute) return Grey() ? 8 : 1;
        return 0;
    }
    // What the decoder must give back for a colour: alpha survives only where the stored form has it.
    QRgb Expected(QRgb colour) const {
        const bool alpha = ColourBits() == 32 || (ColourBits() == 16 && attribute);
        return alpha ? colour : (colour | 0xFF000000u);
    }
};

inline void Put16(QByteArray& out, int v) {
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

inline QByteArray Header(int idLength, int mapType, int imageType, int mapFirst, int mapLength, int mapEntryBits, int width,
                         int height, int depth, int descriptor) {
    QByteArray h;
    h.append(char(idLength));
    h.append(char(mapType));
    h.append(char(imageType));
    Put16(h, mapFirst);
    Put16(h, mapLength);
    h.append(char(mapEntryBits));
    Put16(h, 0);
    Put16(h, 0);
    Put16(h, width);
    Put16(h, height);
    h.append(char(depth));
    h.append(char(descriptor));
    return h;
}

// One colour in its stored form. 15/16-bit forms always carry the top bit from the alpha, so a file whose
// descriptor does not declare it proves the bit is ignored.
inline QByteArray StoreColour(QRgb c, int bits, bool grey) {
    QByteArray out;
    if (grey) {
        out.append(char(qRed(c)));
        if (bits == 16) out.append(char(qAlpha(c)));
        return out;
    }
    switch (bits) {
    case 15:
    case 16:
        Put16(out, ((qRed(c) >> 3) << 10) | ((qGreen(c) >> 3) << 5) | (qBlue(c) >> 3) | (qAlpha(c) >= 128 ? 0x8000 : 0));
        break;
    case 24:
        out.append(char(qBlue(c)));
        out.append(char(qGreen(c)));
        out.append(char(qRed(c)));
        break;
    default:
        out.append(char(qBlue(c)));
        out.append(char(qGreen(c)));
        out.append(char(qRed(c)));
        out.append(char(qAlpha(c)));
        break;
    }
    return out;
}

// Greedy RLE over the whole pixel stream, deliberately blind to scanline ends, so packets cross them.
inline QByteArray Rle(const QVector<QByteArray>& pixels) {
    QByteArray out;
    int i = 0;
    const int n = int(pixels.size());
    auto runAt = [&](int at) {
        int len = 1;
        while (at + len < n && len < 128 && pixels[at + len] == pixels[at]) ++len;
        return len;
    };
    while (i < n) {
        const int run = runAt(i);
        if (run >= 2) {
            out.append(char(0x80 | (run - 1)));
            out.append(pixels[i]);
            i += run;
            continue;
        }
        int raw = 0;
        while (i + raw < n && raw < 128 && (raw == 0 || runAt(i + raw) < 2)) ++raw;
        out.append(char(raw - 1));
        for (int k = 0; k < raw; ++k) out.append(pixels[i + k]);
        i += raw;
    }
    return out;
}

// Writes `colours` (row-major, top-left first) as a TGA of the given layout. Mapped images get a colour map
// holding the distinct colours in reverse order of first appearance, starting at layout.mapFirst.
inline QByteArray Write(const Layout& layout, int width, int height, const QVector<QRgb>& colours) {
    QVector<QRgb> map;
    if (layout.Mapped()) {
        for (QRgb c : colours) {
            if (!map.contains(c)) map.append(c);
        }
        std::reverse(map.begin(), map.end());
    }

    const int descriptor = layout.AlphaBits() | (layout.rightToLeft ? 0x10 : 0) | (layout.topDown ? 0x20 : 0);
    QByteArray file = Header(layout.idLength, layout.Mapped() ? 1 : 0, layout.imageType, layout.mapFirst, int(map.size()),
                             layout.Mapped() ? layout.mapEntryBits : 0, width, height, layout.depth, descriptor);
    for (int i = 0; i < layout.idLength; ++i) file.append(char('a' + i % 26));
    for (QRgb c : map) file.append(StoreColour(c, layout.mapEntryBits, false));

    QVector<QByteArray> stream;
    for (int row = 0; row < height; ++row) {
        const int y = layout.topDown ? row : height - 1 - row;
        for (int col = 0; col < width; ++col) {
            const int x = layout.rightToLeft ? width - 1 - col : col;
            const QRgb c = colours[y * width + x];
            if (layout.Mapped()) {
                QByteArray index;
                const int i = layout.mapFirst + int(map.indexOf(c));
                if (layout.depth == 8)
                    index.append(char(i));
                else
                    Put16(index, i);
                stream.append(index);
            } else {
                stream.append(StoreColour(c, layout.depth, layout.Grey()));
            }
        }
    }
    if (layout.Rle()) {
        file.append(Rle(stream));
    } else {
        for (const QByteArray& p : stream) file.append(p);
    }
    return file;
}

}  // namespace tgatest
