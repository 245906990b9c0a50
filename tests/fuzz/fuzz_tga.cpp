// The TGA decoder on any bytes (all six image types, forged sizes): a picture within the limits, or
// a null one with a reason and a fault; never a read outside the bytes. Decoded from a device at a
// shown size, the verdict is the same.

#include "media/image/PictureScaler.h"
#include "media/image/TgaDecoder.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString why;
    TgaFault fault = TgaFault::None;
    const QImage image = DecodeTga(bytes, &why, &fault);
    if (image.isNull() != (fault != TgaFault::None)) std::abort();
    if (image.isNull() && why.isEmpty()) std::abort();
    // The content test is only ever stricter than the decoder.
    if (LooksLikeTgaHeader(bytes) && fault == TgaFault::Unsupported) std::abort();
    // Read from a device for a small box, rows scaled as they come: the same verdict, and a
    // picture no larger than the box asks for.
    QByteArray copy = bytes;
    QBuffer device(&copy);
    device.open(QIODevice::ReadOnly);
    QString scaledWhy;
    TgaFault scaledFault = TgaFault::None;
    const QSize box(7, 5);
    const QImage scaled = DecodeTga(device, copy.size(), TgaOptions{box}, &scaledWhy, &scaledFault);
    if (scaledFault != fault || scaled.isNull() != image.isNull()) std::abort();
    if (!scaled.isNull() && scaled.size() != ShownPictureSize(image.size(), box)) std::abort();
    return 0;
}
