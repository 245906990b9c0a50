// The RTF reader on any bytes, as the text viewer takes a record: UTF-16 (marked) decoded first,
// else 8-bit; then the document is laid out the way the viewer lays it out (no wrapping). Damaged
// input gives whatever could be read; it never crashes, hangs the layout or grows past its limits.

#include "media/rtf/LayoutLimits.h"
#include "media/rtf/RtfReader.h"
#include "platform/TextDecoding.h"
#include "tests/fuzz/FuzzGui.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QTextOption>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartFuzzGui(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QTextDocument document;
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::NoWrap);
    document.setDefaultTextOption(option);
    bool leftOut = false;
    const bool isRtf =
        HasUtf16Mark(bytes) ? ReadRtf(DecodeTextFile(bytes), document, &leftOut) : ReadRtf(bytes, document, &leftOut);
    if (!isRtf) return 0;
    const QSizeF laidOut = document.documentLayout()->documentSize();
    // The estimate may be short by up to a factor of two; past that the layout would loop for good.
    if (laidOut.height() > 2 * MaxDocumentHeight) std::abort();
    return 0;
}
