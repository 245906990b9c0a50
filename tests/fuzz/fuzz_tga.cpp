// The TGA decoder on any bytes (all six image types, forged sizes): a picture within the limits, or
// a null one with a reason and a fault; never a read outside the bytes.

#include "media/image/TgaDecoder.h"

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
    return 0;
}
