#pragma once
// RTF documents whose items add up to more than Qt's text layout can take (2^23 pixels): each of
// them, shown unbounded, hung the text viewer for good. Each is a few tens of KiB.

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace tall_documents {

// 4,100 paragraphs of 22 inches' spacing each.
inline QByteArray Spacing() { return "{\\rtf1\\sb31680 " + QByteArray("x\\par ").repeated(4100) + "}"; }

// 3,700 lines of the largest font, in one paragraph.
inline QByteArray Lines() { return "{\\rtf1\\fs3276 " + QByteArray("x\\line ").repeated(3700) + "}"; }

// 1,200 pictures of 8,192 pixels, one per paragraph.
inline QByteArray Pictures() {
    QImage dot(1, 1, QImage::Format_RGB32);
    dot.fill(qRgb(200, 40, 40));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    dot.save(&buffer, "PNG");
    const QByteArray picture = "{\\pict\\pngblip\\picwgoal150\\pichgoal122880 " + png.toHex() + "}\\par ";
    return "{\\rtf1 " + picture.repeated(1200) + "}";
}

}  // namespace tall_documents
